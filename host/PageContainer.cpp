#include "PageContainer.h"

#include "UnknownEnumerator.h"

#include <new>

namespace host {

PageContainer::PageContainer() : m_document(static_cast<IOleContainer*>(this)) {}

PageContainer::~PageContainer() {
    Detach();
}

void PageContainer::AddObject(IUnknown* object) {
    m_objects.emplace_back(object);
}

void PageContainer::Detach() {
    std::vector<platform::ComPtr<IUnknown>> objects;
    objects.swap(m_objects);
    objects.clear();
    m_document.SetScript(nullptr);
}

void* PageContainer::FindInterface(REFIID riid) {
    if (riid == IID_IParseDisplayName || riid == IID_IOleContainer)
        return static_cast<IOleContainer*>(this);
    if (riid == IID_IHTMLDocument || riid == IID_IDispatch)
        return static_cast<IHTMLDocument*>(&m_document);
    return nullptr;
}

STDMETHODIMP PageContainer::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG* pchEaten,
                                             IMoniker** ppmkOut) {
    if (pchEaten)
        *pchEaten = 0;
    if (ppmkOut)
        *ppmkOut = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP PageContainer::EnumObjects(DWORD grfFlags, IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    std::vector<platform::ComPtr<IUnknown>> none;
    *ppenum =
        new (std::nothrow) UnknownEnumerator((grfFlags & OLECONTF_EMBEDDINGS) ? m_objects : none);
    return *ppenum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP PageContainer::LockContainer(BOOL fLock) {
    m_locks += fLock ? 1 : -1;
    return S_OK;
}

} // namespace host
