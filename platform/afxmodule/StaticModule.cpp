// The framework's per-module part, linked into every module built with the framework: the
// module's own state and its load and unload hooks. Everything here is hidden, so each module
// keeps its own copy.
//
// Order at load: the priority constructor below runs before the module's static objects and
// selects the module's state, so the application and the factories join this module; the
// plain constructor runs after them (this library is linked after the module's own objects)
// and runs InitInstance. Its exit runner is a static constructed after InitInstance, so its
// destructor (ExitInstance) runs before every static object constructed earlier is destroyed,
// both at unload and at process exit.
#include "afx/ModuleState.h"

namespace {

AFX_MODULE_STATE g_moduleState(TRUE, &g_moduleState);

struct ExitRunner {
    ~ExitRunner() { platform::AfxModuleDetach(&g_moduleState); }
};

__attribute__((constructor(101))) void AttachModuleState() {
    platform::AfxModuleAttach(&g_moduleState);
}

__attribute__((constructor)) void InitializeModule() {
    platform::AfxModuleInitialized(&g_moduleState);
    static ExitRunner exitRunner;
}

} // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return &g_moduleState;
}
