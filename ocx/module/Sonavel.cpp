// The module's static objects and its entry points.
#include "Sonavel.h"

#include "Categories.h"
#include "SonavelApp.h"
#include "SonavelCtrlFactory.h"
#include "SonavelPropPageFactory.h"
#include "afx/Framework.h"
#include "control/SonavelIds.h"

namespace {

// Constructed at load in this order, which is also the order in which the factories register;
// destroyed at unload in reverse.
CSonavelApp theApp;
CSonavelCtrlFactory g_ctrlFactory;
CSonavelPropPageFactory g_propPageFactory;

// Both texts fit within the 127 characters that RegisterCategory keeps, so neither is cut.
const OLECHAR kSafeForInitializingDescription[] =
    u"Controls safely initializable from persistent data!";
const OLECHAR kSafeForScriptingDescription[] = u"Controls safely scriptable!";

} // namespace

STDAPI DllRegisterServer() {
    // Has to come first: the instance handle and the factory list used below are those of the
    // current module state, which until this line is the caller's.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_SONAVELLib))
        return SELFREG_E_TYPELIB;
    // Walks the module's factory list and calls each factory's UpdateRegistry(TRUE), so the
    // control and the page are registered through their own overrides.
    if (!COleObjectFactory::UpdateRegistryAll(TRUE))
        return SELFREG_E_CLASS;
    HRESULT hr = RegisterCategory(CATID_SafeForInitializing, kSafeForInitializingDescription);
    if (FAILED(hr)) {
        // The number in the text tells which of the four category steps failed; the HRESULT goes
        // to the caller.
        AfxMessageBox("fail1");
        return hr;
    }
    hr = AddClassToCategory(CLSID_Sonavel, CATID_SafeForInitializing);
    if (FAILED(hr)) {
        AfxMessageBox("fail2");
        return hr;
    }
    hr = RegisterCategory(CATID_SafeForScripting, kSafeForScriptingDescription);
    if (FAILED(hr)) {
        AfxMessageBox("fail3");
        return hr;
    }
    hr = AddClassToCategory(CLSID_Sonavel, CATID_SafeForScripting);
    if (FAILED(hr)) {
        AfxMessageBox("fail4");
        return hr;
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Named by identifier, version and locale 0, as this call does not take the module's file as
    // registration does.
    if (!AfxOleUnregisterTypeLib(LIBID_SONAVELLib, SONAVEL_TYPELIB_MAJOR, SONAVEL_TYPELIB_MINOR, 0))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE))
        return SELFREG_E_CLASS;
    HRESULT hr = RemoveClassFromCategory(CLSID_Sonavel, CATID_SafeForInitializing);
    if (FAILED(hr))
        return hr;
    return RemoveClassFromCategory(CLSID_Sonavel, CATID_SafeForScripting);
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Searches the factories that g_ctrlFactory and g_propPageFactory added to the module's list
    // when they were constructed at load.
    return AfxDllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllCanUnloadNow();
}
