#include "memsource/ComObjectBase.h"

#include "win32/Sync.h"

CComObjectBase::CComObjectBase(IUnknown* pOuter)
    : m_pOuterUnknown(pOuter != nullptr ? pOuter : static_cast<CInnerUnknown*>(this)),
      m_lRefCount(0) {}

CComObjectBase::~CComObjectBase() = default;

HRESULT CComObjectBase::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown)
        return ReturnInterface(InnerUnknown(), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CComObjectBase::InnerAddRef() {
    LONG count = InterlockedIncrement(&m_lRefCount);
    return count > 1 ? static_cast<ULONG>(count) : 1;
}

ULONG CComObjectBase::InnerRelease() {
    LONG count = InterlockedDecrement(&m_lRefCount);
    if (count == 0) {
        // Held at 1 while the object is destroyed, so that an AddRef and Release made by the
        // destructor cannot start a second destruction.
        m_lRefCount = 1;
        delete this;
        return 0;
    }
    return count > 1 ? static_cast<ULONG>(count) : 1;
}

HRESULT ReturnInterface(IUnknown* pInterface, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = pInterface;
    pInterface->AddRef();
    return S_OK;
}
