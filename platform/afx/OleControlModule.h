// COleControlModule: the application object of a module that serves controls.
#pragma once

#include "afx/WinApp.h"

class COleControlModule : public CWinApp {
    DECLARE_DYNAMIC(COleControlModule)
public:
    explicit COleControlModule(LPCTSTR appName = nullptr) : CWinApp(appName) {}
    BOOL InitInstance() override;
    int ExitInstance() override;
};
