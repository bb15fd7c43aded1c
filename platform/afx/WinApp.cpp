#include "afx/WinApp.h"

#include "afx/ModuleState.h"
#include "win32/CodePage.h"

#include <dlfcn.h>
#include <string>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {

// The file name, without folder and extension, of the module holding an address ("SONAVEL"
// for .../SONAVEL.OCX; the program's for a null address). Found without the module calls,
// which must not be used while the module is being loaded.
CString ModuleBaseName(const void* address) {
    std::string path;
    Dl_info info;
    if (address && dladdr(address, &info) && info.dli_fname && *info.dli_fname) {
        path = info.dli_fname;
    } else {
        char buffer[MAX_PATH * 4];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0)
            return CString();
        path.assign(buffer, static_cast<size_t>(n));
    }
    CString name(platform::Utf8ToAnsi(path).c_str());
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
    if (m_strAppName.IsEmpty()) {
        m_strAppName = ModuleBaseName(m_pOwnerState->m_pModuleAddress);
        m_pszAppName = m_strAppName;
        m_pOwnerState->m_lpszCurrentAppName = m_pszAppName;
    }
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

CWinApp* AfxGetApp() {
    return AfxGetModuleState()->m_pCurrentWinApp;
}

LPCTSTR AfxGetAppName() {
    LPCSTR name = AfxGetModuleState()->m_lpszCurrentAppName;
    return name ? name : "";
}
