// The framework's test control as an in-process server: its application object, entry points
// and registration.
#include "../TestCtrl.h"

class CTestCtrlApp : public COleControlModule {
public:
    BOOL InitInstance() override { return COleControlModule::InitInstance(); }
    int ExitInstance() override { return COleControlModule::ExitInstance(); }
};

// Constructed while the module loads, which is how the framework gets its application object
// before an entry point runs.
CTestCtrlApp theApp;

STDAPI DllRegisterServer() {
    // Has to come first: it makes this module's state current, so the instance handle and the
    // factory list below are its own.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_TestCtrlLib))
        return SELFREG_E_TYPELIB;
    // Runs UpdateRegistry of the factories in this module. A type library failure returns earlier
    // and leaves the classes unregistered.
    if (!COleObjectFactory::UpdateRegistryAll(TRUE))
        return SELFREG_E_CLASS;
    return S_OK;
}

STDAPI DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleUnregisterTypeLib(LIBID_TestCtrlLib, 1, 0, 0))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE))
        return SELFREG_E_CLASS;
    return S_OK;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllCanUnloadNow();
}
