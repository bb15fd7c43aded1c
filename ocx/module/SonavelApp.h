// CSonavelApp: the module object of SONAVEL.OCX. Its one instance is a static object of the
// module (see Sonavel.cpp); the framework runs InitInstance on the loading thread once the
// module's static objects are constructed, and ExitInstance before they are destroyed.
#pragma once

#include "afx/OleControlModule.h"

class CSonavelApp : public COleControlModule {
public:
    // No application name: the framework names the application after the module's file.
    CSonavelApp();

    BOOL InitInstance() override;
    int ExitInstance() override;
};
