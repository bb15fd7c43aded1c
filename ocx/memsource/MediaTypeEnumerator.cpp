/*
 * Walks the types a pin proposes by index: Next asks the pin's ProposeType for the current
 * position and hands out what comes back, so no list is stored here. The enumerator also keeps the
 * type-list version it was made or reset under, and Next, Skip and Clone compare it with the pin's
 * before they use the position. A clone takes over both position and version.
 */
#include "memsource/MediaTypeEnumerator.h"

#include "com/Alloc.h"
#include "com/TaskMem.h"
#include "graph/VfwErrors.h"
#include "memsource/ComObjectBase.h"
#include "memsource/MediaTypeRecord.h"
#include "memsource/PinBase.h"

CMediaTypeEnumerator::CMediaTypeEnumerator(CPinBase* pPin)
    : CMediaTypeEnumerator(pPin, 0, pPin->GetTypeListVersion()) {}

CMediaTypeEnumerator::CMediaTypeEnumerator(CPinBase* pPin, int position, int version)
    : m_nPosition(position), m_pEnumPin(pPin), m_nSeenVersion(version), m_lRefCount(1) {
    m_pEnumPin->AsPin()->AddRef();
}

CMediaTypeEnumerator::~CMediaTypeEnumerator() {
    m_pEnumPin->AsPin()->Release();
}

STDMETHODIMP CMediaTypeEnumerator::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown)
        return ReturnInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaTypeEnumerator::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_lRefCount));
}

STDMETHODIMP_(ULONG) CMediaTypeEnumerator::Release() {
    LONG count = InterlockedDecrement(&m_lRefCount);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP CMediaTypeEnumerator::Next(ULONG cTypes, AM_MEDIA_TYPE** ppTypes, ULONG* pcFetched) {
    if (ppTypes == nullptr)
        return E_POINTER;
    if (m_pEnumPin->GetTypeListVersion() != m_nSeenVersion)
        return VFW_E_ENUM_OUT_OF_SYNC;
    // A caller that passes no count could not learn how many types arrived, so it may ask for one
    // at most.
    if (pcFetched != nullptr)
        *pcFetched = 0;
    else if (cTypes > 1)
        return E_INVALIDARG;

    ULONG fetched = 0;
    while (fetched < cTypes) {
        CMediaTypeRecord record;
        int position = m_nPosition;
        // The position moves before the pin answers, so a refused index is used up too: a Next
        // that fails at index 3 leaves the position at 4. Unsigned arithmetic avoids signed
        // overflow.
        m_nPosition = static_cast<int>(static_cast<unsigned>(m_nPosition) + 1u);
        if (m_pEnumPin->ProposeType(position, &record) != S_OK)
            break;
        auto* pType = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        ppTypes[fetched] = pType;
        // The record still owns its format block here and frees it on leaving scope.
        if (pType == nullptr)
            break;
        // The format block and the pUnk reference pass to the new block.
        *pType = record;
        // After the plain copy both structures point to the same format block. Clearing the record
        // without freeing leaves the caller's copy as sole owner; otherwise the record's
        // destructor would free the block.
        record.ResetToDefaults();
        ++fetched;
    }
    if (pcFetched != nullptr)
        *pcFetched = fetched;
    return fetched == cTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaTypeEnumerator::Skip(ULONG cTypes) {
    if (cTypes == 0)
        return S_OK;
    if (m_pEnumPin->GetTypeListVersion() != m_nSeenVersion)
        return VFW_E_ENUM_OUT_OF_SYNC;
    m_nPosition = static_cast<int>(static_cast<unsigned>(m_nPosition) + cTypes);
    CMediaTypeRecord scratch;
    // Probes the last index skipped: from position 2, Skip(3) moves to 5 and asks for type 4. The
    // position stays moved even when the answer is S_FALSE.
    int last = static_cast<int>(static_cast<unsigned>(m_nPosition) - 1u);
    return m_pEnumPin->ProposeType(last, &scratch) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaTypeEnumerator::Reset() {
    m_nPosition = 0;
    m_nSeenVersion = m_pEnumPin->GetTypeListVersion();
    return S_OK;
}

STDMETHODIMP CMediaTypeEnumerator::Clone(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = nullptr;
    if (m_pEnumPin->GetTypeListVersion() != m_nSeenVersion)
        return VFW_E_ENUM_OUT_OF_SYNC;
    *ppEnum = new (platform::nothrow) CMediaTypeEnumerator(m_pEnumPin, m_nPosition, m_nSeenVersion);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}
