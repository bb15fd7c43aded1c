#include "afx/OleObjectFactory.h"

#include "afx/OleException.h"
#include "afx/Registration.h"

#include <new>

IMPLEMENT_DYNAMIC(COleObjectFactory, CCmdTarget)

BEGIN_INTERFACE_MAP(COleObjectFactory, CCmdTarget)
INTERFACE_PART(COleObjectFactory, IID_IClassFactory, ClassFactory)
END_INTERFACE_MAP()

COleObjectFactory::COleObjectFactory(REFCLSID clsid, CRuntimeClass* runtimeClass,
                                     BOOL multiInstance, LPCTSTR progId)
    : m_clsid(clsid), m_pRuntimeClass(runtimeClass), m_bMultiInstance(multiInstance),
      m_lpszProgID(progId), m_pFactoryState(AfxGetModuleState()) {
    COleObjectFactory** link = &m_pFactoryState->m_pFirstFactory;
    while (*link)
        link = &(*link)->m_pNextFactory;
    *link = this;
}

COleObjectFactory::~COleObjectFactory() {
    for (COleObjectFactory** link = &m_pFactoryState->m_pFirstFactory; *link;
         link = &(*link)->m_pNextFactory) {
        if (*link == this) {
            *link = m_pNextFactory;
            break;
        }
    }
}

BOOL COleObjectFactory::UpdateRegistry(BOOL bRegister) {
    if (!bRegister)
        return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
    return platform::RegisterServerClass(platform::ModuleStateInstance(m_pFactoryState), m_clsid,
                                         m_lpszProgID);
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
    for (COleObjectFactory* factory = AfxGetModuleState()->m_pFirstFactory; factory;
         factory = factory->m_pNextFactory) {
        if (!factory->UpdateRegistry(bRegister))
            return FALSE;
    }
    return TRUE;
}

CCmdTarget* COleObjectFactory::OnCreateObject() {
    if (!m_pRuntimeClass)
        return nullptr;
    CObject* object = m_pRuntimeClass->CreateObject();
    if (!object)
        return nullptr;
    if (auto* target = dynamic_cast<CCmdTarget*>(object))
        return target;
    delete object;
    return nullptr;
}

HRESULT COleObjectFactory::CreateObjectFor(IUnknown* outer, REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;

    CCmdTarget* target = nullptr;
    HRESULT hr = S_OK;
    try {
        target = OnCreateObject();
        if (!target)
            hr = E_OUTOFMEMORY;
    } catch (CException* e) {
        hr = COleException::Process(e);
        e->Delete();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (!target)
        return hr;

    // The object keeps its module loaded until it is destroyed.
    target->m_pLockedModule = m_pFactoryState;
    platform::LockModuleState(m_pFactoryState);
    target->m_pOuterUnknown = outer;
    hr = static_cast<HRESULT>(target->InternalQueryInterface(&riid, ppvObject));
    target->InternalRelease();
    return hr;
}

STDMETHODIMP COleObjectFactory::XClassFactory::CreateInstance(IUnknown* outer, REFIID riid,
                                                              void** ppvObject) {
    METHOD_PROLOGUE(COleObjectFactory, ClassFactory)
    AFX_MANAGE_STATE(pThis->m_pFactoryState);
    return pThis->CreateObjectFor(outer, riid, ppvObject);
}

STDMETHODIMP COleObjectFactory::XClassFactory::LockServer(BOOL lock) {
    METHOD_PROLOGUE(COleObjectFactory, ClassFactory)
    if (lock)
        platform::LockModuleState(pThis->m_pFactoryState);
    else
        platform::UnlockModuleState(pThis->m_pFactoryState);
    return S_OK;
}

HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    AFX_MODULE_STATE* state = AfxGetModuleState();
    if (state->m_bInitInstanceFailed)
        return CLASS_E_CLASSNOTAVAILABLE;
    for (COleObjectFactory* factory = state->m_pFirstFactory; factory;
         factory = factory->GetNextFactory()) {
        if (IsEqualCLSID(factory->GetClassID(), clsid))
            return static_cast<HRESULT>(factory->InternalQueryInterface(&riid, ppv));
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AfxDllCanUnloadNow() {
    return AfxOleCanExitApp() ? S_OK : S_FALSE;
}
