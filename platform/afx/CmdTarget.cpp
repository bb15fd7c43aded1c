/*
 * Implements reference counting, aggregation and interface lookup for COM objects. The External
 * members go to the outer unknown when there is one and otherwise to the Internal members, which
 * work on the object's own count and maps. XInnerUnknown calls the Internal members directly, so
 * an outer object can hold this one without the calls coming back to itself. Lookup walks the
 * interface maps from the most derived class to the root.
 */
#include "afx/CmdTarget.h"

#include "afx/ModuleState.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_INTERFACEMAP_ENTRY CCmdTarget::kNoEntries[] = {{nullptr, nullptr}};
const AFX_INTERFACEMAP CCmdTarget::kRootMap = {nullptr, &CCmdTarget::kNoEntries[0]};

CCmdTarget::CCmdTarget()
    : m_dwRef(1), m_pOuterUnknown(nullptr), m_pModuleState(AfxGetModuleState()) {}

CCmdTarget::~CCmdTarget() {
    if (m_pLockedModule)
        platform::UnlockModuleState(m_pLockedModule);
}

const AFX_INTERFACEMAP* CCmdTarget::GetThisInterfaceMap() {
    return &kRootMap;
}

const AFX_INTERFACEMAP* CCmdTarget::GetInterfaceMap() const {
    return &kRootMap;
}

DWORD CCmdTarget::InternalAddRef() {
    return static_cast<DWORD>(++m_dwRef);
}

DWORD CCmdTarget::InternalRelease() {
    LONG count = --m_dwRef;
    if (count == 0)
        OnFinalRelease();
    // The local count is returned because OnFinalRelease may already have deleted the object.
    return static_cast<DWORD>(count);
}

void CCmdTarget::OnFinalRelease() {
    delete this;
}

LPUNKNOWN CCmdTarget::GetInterfaceHook(const void*) {
    return nullptr;
}

LPUNKNOWN CCmdTarget::GetInterface(const void* iid) {
    const IID& wanted = *static_cast<const IID*>(iid);
    if (IsEqualIID(wanted, IID_IUnknown)) {
        // An interface part would delegate to the outer object, so an aggregated object must
        // answer with its inner unknown.
        if (m_pOuterUnknown)
            return &m_xInnerUnknown;
        for (const AFX_INTERFACEMAP* map = GetInterfaceMap(); map;
             map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
            // The first entry of the most derived non-empty map is chosen, so repeated IUnknown
            // queries give the same pointer, as COM identity requires.
            if (map->pEntry->piid)
                return map->pEntry->pfnGetPart(this);
        }
        return &m_xInnerUnknown;
    }
    // The hook runs before the maps, so it can override a mapped interface, but IID_IUnknown never
    // reaches it.
    if (LPUNKNOWN hooked = GetInterfaceHook(iid))
        return hooked;
    for (const AFX_INTERFACEMAP* map = GetInterfaceMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_INTERFACEMAP_ENTRY* entry = map->pEntry; entry->piid; ++entry) {
            if (IsEqualIID(wanted, *entry->piid))
                return entry->pfnGetPart(this);
        }
    }
    return nullptr;
}

DWORD CCmdTarget::InternalQueryInterface(const void* iid, LPVOID* ppvObj) {
    if (!ppvObj)
        return static_cast<DWORD>(E_POINTER);
    LPUNKNOWN unknown = GetInterface(iid);
    *ppvObj = unknown;
    if (!unknown)
        return static_cast<DWORD>(E_NOINTERFACE);
    // Counted through the returned pointer: when aggregated, an interface part's AddRef lands on
    // the outer object, the inner unknown's on this one.
    unknown->AddRef();
    return static_cast<DWORD>(S_OK);
}

DWORD CCmdTarget::ExternalAddRef() {
    return m_pOuterUnknown ? m_pOuterUnknown->AddRef() : InternalAddRef();
}

DWORD CCmdTarget::ExternalRelease() {
    return m_pOuterUnknown ? m_pOuterUnknown->Release() : InternalRelease();
}

DWORD CCmdTarget::ExternalQueryInterface(const void* iid, LPVOID* ppvObj) {
    if (m_pOuterUnknown)
        return static_cast<DWORD>(
            m_pOuterUnknown->QueryInterface(*static_cast<const IID*>(iid), ppvObj));
    return InternalQueryInterface(iid, ppvObj);
}

LPUNKNOWN CCmdTarget::GetControllingUnknown() {
    return m_pOuterUnknown ? m_pOuterUnknown : GetInterface(&IID_IUnknown);
}

STDMETHODIMP CCmdTarget::XInnerUnknown::QueryInterface(REFIID iid, void** ppv) {
    return static_cast<HRESULT>(m_pOwner->InternalQueryInterface(&iid, ppv));
}

STDMETHODIMP_(ULONG) CCmdTarget::XInnerUnknown::AddRef() {
    return m_pOwner->InternalAddRef();
}

STDMETHODIMP_(ULONG) CCmdTarget::XInnerUnknown::Release() {
    return m_pOwner->InternalRelease();
}
