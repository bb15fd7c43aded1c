// CWinApp: the application object of a module (or of the program). Its constructor makes it
// the current module's application (AfxGetApp); InitInstance and ExitInstance are run when
// the module is loaded and unloaded (see ModuleState.h).
#pragma once

#include "afx/CmdTarget.h"
#include "afx/String.h"

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // appName: the application's name, used as the caption of its message boxes; null takes
    // the module's file name without its extension.
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    // TRUE to go on; a module whose InitInstance fails serves no classes. Runs while the
    // module is being loaded: the module calls (GetModuleHandle, LoadLibrary...) and what needs
    // the module's handle (its resources) must wait until the load has finished.
    virtual BOOL InitInstance();
    // The exit code (0).
    virtual int ExitInstance();

    // Shows a message box captioned with the application's name; returns the button chosen.
    virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT promptId);

    LPCTSTR m_pszAppName;  // the name given, or the module's name
    HINSTANCE m_hInstance; // filled when the module's handle is first asked for
    AFX_MODULE_STATE* m_pOwnerState;

private:
    CString m_strAppName;
};

// The current module's application object, or null.
CWinApp* AfxGetApp();
// The current module's application name (empty when it has none).
LPCTSTR AfxGetAppName();
