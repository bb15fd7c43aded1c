// The control's test module: CSonavelCtrl with the module's resources, served by a plain
// framework class factory, with the server exports. The tests load it with
// LoadLibrary and create controls through its class object.
#include "SonavelTestModule.h"

#include "afx/Framework.h"
#include "control/SonavelCtrl.h"
#include "control/SonavelIds.h"

class CSonavelTestApp : public COleControlModule {
public:
    BOOL InitInstance() override { return COleControlModule::InitInstance(); }
    int ExitInstance() override { return COleControlModule::ExitInstance(); }
};

CSonavelTestApp theApp;

// The plain framework factory: registration as an in-process server of apartment threading.
COleObjectFactory controlFactory(CLSID_Sonavel, RUNTIME_CLASS(CSonavelCtrl), FALSE,
                                 "SONAVEL.SonavelCtrl.1");

STDAPI DllRegisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_SONAVELLib))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(TRUE))
        return SELFREG_E_CLASS;
    return S_OK;
}

STDAPI DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleUnregisterTypeLib(LIBID_SONAVELLib, 1, 0, 0))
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

extern "C" CSonavelCtrl* SonavelTestControl(IDispatch* dispatch) {
    if (!dispatch)
        return nullptr;
    CCmdTarget* owner = static_cast<COleControl::XDispatch*>(dispatch)->m_pOwner;
    return static_cast<CSonavelCtrl*>(owner);
}
