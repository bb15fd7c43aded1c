// The class factory of the control: makes CSonavelCtrl objects for the control's class
// identifier under the ProgID "SONAVEL.SonavelCtrl.1", and registers the class as an
// apartment-threaded control with its type library.
#pragma once

#include "afx/OleObjectFactory.h"

#define SONAVEL_CTRL_PROGID "SONAVEL.SonavelCtrl.1"

class CSonavelCtrlFactory : public COleObjectFactoryEx {
public:
    // A static object of the module; it joins the current module's list of factories.
    CSonavelCtrlFactory();
    ~CSonavelCtrlFactory() override;

    // TRUE registers the control class, FALSE removes it and its ProgID; TRUE on success.
    // Runs with the module's state selected (from DllRegisterServer / DllUnregisterServer).
    BOOL UpdateRegistry(BOOL bRegister) override;
};
