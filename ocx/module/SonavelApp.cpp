/*
 * Passes the module's start and end straight to COleControlModule, adding no work.
 */
#include "SonavelApp.h"

CSonavelApp::CSonavelApp() : COleControlModule(nullptr) {}

BOOL CSonavelApp::InitInstance() {
    return COleControlModule::InitInstance();
}

int CSonavelApp::ExitInstance() {
    return COleControlModule::ExitInstance();
}
