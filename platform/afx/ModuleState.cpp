/*
 * Tracks which module's state each thread works in, through a thread-local pointer that stands for
 * the program's state while it is null. The handle and counting functions act on the selected
 * state, so a caller has to select its own module first. Loading runs AfxModuleAttach, the
 * module's static constructors and then AfxModuleInitialized; AfxModuleDetach comes before those
 * objects are destroyed.
 */
#include "afx/ModuleState.h"

#include "afx/Exception.h"
#include "afx/WinApp.h"
#include "win32/Module.h"
#include "win32/ThreadSafety.h"

#include <exception>

namespace {

// The program's state; its instance handle is null, the main program.
AFX_MODULE_STATE g_appState(FALSE, nullptr);

thread_local AFX_MODULE_STATE* t_currentState = nullptr;

// Looks the handles up once, on first use; the flag makes later calls return at once. The
// application object's m_hInstance is filled in the same step, so it stays in line with the state.
void ResolveHandlesLocked(AFX_MODULE_STATE* state) REQUIRES(state->m_lock) {
    if (state->m_bHandlesResolved)
        return;
    HINSTANCE instance =
        state->m_bDLL ? platform::ModuleFromAddress(state->m_pModuleAddress) : nullptr;
    state->m_hCurrentInstanceHandle = instance;
    state->m_hCurrentResourceHandle = instance;
    state->m_bHandlesResolved = TRUE;
    if (state->m_pCurrentWinApp)
        state->m_pCurrentWinApp->m_hInstance = instance;
}

} // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
    return t_currentState ? t_currentState : &g_appState;
}

AFX_MODULE_STATE* AfxGetAppModuleState() {
    return &g_appState;
}

AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* newState) : m_pPrevious(t_currentState) {
    t_currentState = newState;
}

AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() {
    t_currentState = m_pPrevious;
}

HINSTANCE AfxGetInstanceHandle() {
    return platform::ModuleStateInstance(AfxGetModuleState());
}

HINSTANCE AfxGetResourceHandle() {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    platform::MutexLock lock(state->m_lock);
    ResolveHandlesLocked(state);
    return state->m_hCurrentResourceHandle;
}

void AfxSetResourceHandle(HINSTANCE resourceHandle) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    platform::MutexLock lock(state->m_lock);
    // Resolving first matters: a first lookup made later would overwrite the handle set here.
    ResolveHandlesLocked(state);
    state->m_hCurrentResourceHandle = resourceHandle;
}

void AfxOleLockApp() {
    platform::LockModuleState(AfxGetModuleState());
}

void AfxOleUnlockApp() {
    platform::UnlockModuleState(AfxGetModuleState());
}

BOOL AfxOleCanExitApp() {
    return AfxGetModuleState()->m_nObjectCount.load() == 0;
}

namespace platform {

void LockModuleState(AFX_MODULE_STATE* state) {
    ++state->m_nObjectCount;
}

void UnlockModuleState(AFX_MODULE_STATE* state) {
    --state->m_nObjectCount;
}

HINSTANCE ModuleStateInstance(AFX_MODULE_STATE* state) {
    platform::MutexLock lock(state->m_lock);
    ResolveHandlesLocked(state);
    return state->m_hCurrentInstanceHandle;
}

void AfxModuleAttach(AFX_MODULE_STATE* state) {
    // Saves the raw pointer, not the result of AfxGetModuleState, so that a thread with nothing
    // selected goes back to null afterwards.
    state->m_pStateBeforeLoad = t_currentState;
    t_currentState = state;
}

void AfxModuleInitialized(AFX_MODULE_STATE* state) {
    // InitInstance runs with the module's state selected, after every static object of the
    // module is constructed.
    if (CWinApp* app = state->m_pCurrentWinApp) {
        // A FALSE result and either kind of exception end up in the same flag, so loading carries
        // on and AfxModuleDetach knows to skip ExitInstance.
        try {
            if (!app->InitInstance())
                state->m_bInitInstanceFailed = TRUE;
        } catch (CException* e) {
            e->Delete();
            state->m_bInitInstanceFailed = TRUE;
        } catch (const std::exception&) {
            state->m_bInitInstanceFailed = TRUE;
        }
    }
    t_currentState = state->m_pStateBeforeLoad;
    state->m_pStateBeforeLoad = nullptr;
}

void AfxModuleDetach(AFX_MODULE_STATE* state) {
    AFX_MAINTAIN_STATE selected(state);
    if (CWinApp* app = state->m_pCurrentWinApp) {
        if (!state->m_bExitInstanceDone && !state->m_bInitInstanceFailed) {
            // Set before the call, so ExitInstance is not run a second time even if it throws.
            state->m_bExitInstanceDone = TRUE;
            try {
                app->ExitInstance();
            } catch (CException* e) {
                e->Delete();
            } catch (const std::exception&) {
            }
        }
    }
}

} // namespace platform
