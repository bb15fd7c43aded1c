// Module state: each module built with the framework (and the program itself) has one
// AFX_MODULE_STATE holding its instance and resource handles, its application object, its
// class factories and run-time classes, its count of live objects and locks, and its type
// library cache. Every thread has a current module state: the program's until a call selects
// another with AFX_MANAGE_STATE, which keeps it selected until the end of the scope.
//
//     STDAPI DllCanUnloadNow() {
//         AFX_MANAGE_STATE(AfxGetStaticModuleState());
//         return AfxDllCanUnloadNow();
//     }
//
// A module links the framework's per-module part (sonavel_link_framework in CMake): it supplies
// the module's own state, AfxGetStaticModuleState, and the load and unload hooks that select
// the state while the module's static objects are constructed, then run the application's
// InitInstance, and run its ExitInstance before those objects are destroyed.
#pragma once

#include "win32/ThreadSafety.h"
#include "win32/Types.h"

#include <atomic>
#include <mutex>

class CWinApp;
class COleObjectFactory;
struct CRuntimeClass;

namespace platform {
class TypeLibCacheMap;
}

struct AFX_MODULE_STATE {
    // Constant-initialised, so a module's state is usable from its first static constructor.
    // dll: the state of a loaded module (true) or of the program (false). moduleAddress: any
    // address inside the module, from which its instance handle is found on first use.
    constexpr AFX_MODULE_STATE(BOOL dll, const void* moduleAddress)
        : m_bDLL(dll), m_pModuleAddress(moduleAddress) {}
    AFX_MODULE_STATE(const AFX_MODULE_STATE&) = delete;
    AFX_MODULE_STATE& operator=(const AFX_MODULE_STATE&) = delete;

    BOOL m_bDLL;
    const void* m_pModuleAddress;

    // Written during the module's static construction and destruction (under the loader),
    // read afterwards from any thread.
    CWinApp* m_pCurrentWinApp = nullptr;
    LPCSTR m_lpszCurrentAppName = nullptr;
    COleObjectFactory* m_pFirstFactory = nullptr; // in order of construction
    CRuntimeClass* m_pFirstClass = nullptr;       // AFX_CLASSINIT, newest first
    BOOL m_bInitInstanceFailed = FALSE;
    BOOL m_bExitInstanceDone = FALSE;
    AFX_MODULE_STATE* m_pStateBeforeLoad = nullptr; // restored when static construction ends

    // Live objects made by the module's factories plus LockServer(TRUE) locks.
    std::atomic<LONG> m_nObjectCount{0};

    platform::Mutex m_lock;
    BOOL m_bHandlesResolved GUARDED_BY(m_lock) = FALSE;
    HINSTANCE m_hCurrentInstanceHandle GUARDED_BY(m_lock) = nullptr;
    HINSTANCE m_hCurrentResourceHandle GUARDED_BY(m_lock) = nullptr;
    platform::TypeLibCacheMap* m_pTypeLibCacheMap GUARDED_BY(m_lock) = nullptr; // owned
};

// The calling thread's current module state (the program's when none is selected).
AFX_MODULE_STATE* AfxGetModuleState();
// The program's own state.
AFX_MODULE_STATE* AfxGetAppModuleState();
// The state of the module whose code calls it: supplied to each module by the framework's
// per-module part; not available in the platform library itself.
__attribute__((visibility("hidden"))) AFX_MODULE_STATE* AfxGetStaticModuleState();

// Selects a module state for the life of the object and then restores the previous one.
class AFX_MAINTAIN_STATE {
public:
    explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* newState);
    ~AFX_MAINTAIN_STATE();
    AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
    AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevious;
};
typedef AFX_MAINTAIN_STATE AFX_MAINTAIN_STATE2;

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE _ctlState(p)

// The instance (module) handle and the module resources are loaded from, of the current state;
// the program's handle is null (the main program).
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resourceHandle);

// Object counting of the current module: DllCanUnloadNow answers S_OK only at zero.
void AfxOleLockApp();
void AfxOleUnlockApp();
BOOL AfxOleCanExitApp();

namespace platform {
// The same for a given state (objects keep the state of the module that made them).
void LockModuleState(AFX_MODULE_STATE* state);
void UnlockModuleState(AFX_MODULE_STATE* state);
HINSTANCE ModuleStateInstance(AFX_MODULE_STATE* state);

// Called by the framework's per-module part, under the loader, on the loading thread:
// before the module's static objects are constructed (selects the state), after them (runs
// InitInstance, restores the previous state), and before they are destroyed (ExitInstance).
void AfxModuleAttach(AFX_MODULE_STATE* state);
void AfxModuleInitialized(AFX_MODULE_STATE* state);
void AfxModuleDetach(AFX_MODULE_STATE* state);
} // namespace platform
