/*
 * Shows message boxes on behalf of the current module. A prompt given as a resource number is
 * loaded first and then takes the same path as plain text: through the application object when
 * there is one, otherwise straight to the system box with a caption made from the program's file
 * name.
 */
#include "afx/MessageBox.h"

#include "afx/ModuleState.h"
#include "afx/WinApp.h"
#include "win32/Module.h"
#include "win32/UiService.h"

namespace {

// The caption of a box shown without an application object: the program's file name.
CString ProgramName() {
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result that fills the buffer means the path was cut off, so no name is taken from it.
    if (n == 0 || n >= sizeof path)
        return CString();
    CString name(path, static_cast<int>(n));
    name = name.Mid(name.ReverseFind('/') + 1);
    int dot = name.ReverseFind('.');
    // "viewer.bin" becomes "viewer", while a name starting with its only dot stays whole.
    return dot > 0 ? name.Left(dot) : name;
}

} // namespace

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT promptId) {
    (void)promptId;
    return MessageBoxA(nullptr, prompt, m_pszAppName && *m_pszAppName ? m_pszAppName : nullptr,
                       type);
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(text ? text : "", type, helpId);
    CString caption = ProgramName();
    return MessageBoxA(nullptr, text ? text : "",
                       caption.IsEmpty() ? nullptr : static_cast<LPCTSTR>(caption), type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
    CString text;
    text.LoadString(promptId);
    return AfxMessageBox(text, type, helpId == static_cast<UINT>(-1) ? promptId : helpId);
}
