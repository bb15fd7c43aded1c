#include "afx/WinApp.h"

#include "afx/ModuleState.h"
#include "win32/Module.h"

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {

// The module's file name without folder and extension ("SONAVEL" for .../SONAVEL.OCX).
CString ModuleBaseName(HINSTANCE instance) {
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(instance, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return CString();
    CString name(path, static_cast<int>(n));
    int slash = name.ReverseFind('/');
    int backslash = name.ReverseFind('\\');
    name = name.Mid((slash > backslash ? slash : backslash) + 1);
    int dot = name.ReverseFind('.');
    return dot > 0 ? name.Left(dot) : name;
}

} // namespace

CWinApp::CWinApp(LPCTSTR appName)
    : m_pszAppName(nullptr), m_hInstance(nullptr), m_pOwnerState(AfxGetModuleState()) {
    if (appName)
        m_strAppName = appName;
    m_pszAppName = m_strAppName;
    m_pOwnerState->m_pCurrentWinApp = this;
    m_pOwnerState->m_lpszCurrentAppName = m_pszAppName;
}

CWinApp::~CWinApp() {
    if (m_pOwnerState->m_pCurrentWinApp == this) {
        m_pOwnerState->m_pCurrentWinApp = nullptr;
        m_pOwnerState->m_lpszCurrentAppName = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    m_hInstance = platform::ModuleStateInstance(m_pOwnerState);
    if (m_strAppName.IsEmpty()) {
        m_strAppName = ModuleBaseName(m_hInstance);
        m_pszAppName = m_strAppName;
        m_pOwnerState->m_lpszCurrentAppName = m_pszAppName;
    }
    return TRUE;
}

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }

LPCTSTR AfxGetAppName() {
    LPCSTR name = AfxGetModuleState()->m_lpszCurrentAppName;
    return name ? name : "";
}
