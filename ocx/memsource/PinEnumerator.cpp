/*
 * Walks a filter's pins by index and hands them out with a reference each, while a private list
 * remembers which ones went out. Next, Skip and Clone first compare the filter's pin-list version
 * with the one last seen. Next answers a change by going back to index 0 and lets the remembered
 * list filter out earlier pins; Reset also goes back but empties that list, so every pin can be
 * returned again.
 */
#include "memsource/PinEnumerator.h"

#include "com/Alloc.h"
#include "graph/VfwErrors.h"
#include "memsource/ComObjectBase.h"
#include "memsource/FilterBase.h"
#include "memsource/PinBase.h"

CPinEnumerator::CPinEnumerator(CFilterBase* pFilter)
    : m_nPosition(0), m_nKnownPins(0), m_pEnumFilter(pFilter), m_nSeenVersion(0), m_lRefCount(1) {
    m_pEnumFilter->BaseFilter()->AddRef();
    m_nSeenVersion = m_pEnumFilter->GetPinListVersion();
    m_nKnownPins = m_pEnumFilter->CountPins();
}

// The list of returned pins starts empty here because CPointerList cannot be copied; Clone fills
// it afterwards, where a failure can still be reported. The copy takes its own reference on the
// filter, which its destructor gives back.
CPinEnumerator::CPinEnumerator(const CPinEnumerator& source)
    : IEnumPins(), m_nPosition(source.m_nPosition), m_nKnownPins(source.m_nKnownPins),
      m_pEnumFilter(source.m_pEnumFilter), m_nSeenVersion(source.m_nSeenVersion), m_lRefCount(1) {
    m_pEnumFilter->BaseFilter()->AddRef();
}

CPinEnumerator::~CPinEnumerator() {
    m_pEnumFilter->BaseFilter()->Release();
}

STDMETHODIMP CPinEnumerator::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IEnumPins || riid == IID_IUnknown)
        return ReturnInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPinEnumerator::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_lRefCount));
}

STDMETHODIMP_(ULONG) CPinEnumerator::Release() {
    LONG count = InterlockedDecrement(&m_lRefCount);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

void CPinEnumerator::Resynchronise() {
    m_nSeenVersion = m_pEnumFilter->GetPinListVersion();
    m_nKnownPins = m_pEnumFilter->CountPins();
    m_nPosition = 0;
}

STDMETHODIMP CPinEnumerator::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (ppPins == nullptr)
        return E_POINTER;
    if (pcFetched != nullptr)
        *pcFetched = 0;
    else if (cPins > 1)
        return E_INVALIDARG;
    // Pins handed out before the change stay in the list, so they are not handed out again.
    if (m_pEnumFilter->GetPinListVersion() != m_nSeenVersion)
        Resynchronise();

    // Computed in 64 bits so that a large unsigned cPins is not mistaken for a negative number.
    // With 3 known pins, position 1 and cPins 5, remaining and wanted are both 2, and the call
    // ends with S_FALSE because 2 is not 5.
    LONGLONG remaining = static_cast<LONGLONG>(m_nKnownPins) - m_nPosition;
    LONGLONG wanted = remaining < static_cast<LONGLONG>(cPins) ? remaining : cPins;
    if (wanted <= 0)
        return S_FALSE;

    ULONG fetched = 0;
    while (m_nPosition < m_nKnownPins) {
        CPinBase* pPin = m_pEnumFilter->PinAt(m_nPosition);
        ++m_nPosition;
        if (pPin == nullptr) {
            // The set shrank without a new version: what this call stored is taken back, since
            // a caller that sees the failure releases nothing.
            TakeBack(ppPins, fetched);
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        // After a resynchronisation the walk passes old pins again. If A and B went out and C was
        // added, Next(1) skips both and returns C.
        if (m_returnedPins.FindNode(pPin) != nullptr)
            continue;
        ppPins[fetched] = pPin->AsPin();
        ppPins[fetched]->AddRef();
        ++fetched;
        // A pin whose hand-out cannot be remembered is still the caller's; the call ends here.
        if (m_returnedPins.Append(pPin) == nullptr || --wanted == 0)
            break;
    }
    if (pcFetched != nullptr)
        *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

// Relies on the last n list nodes belonging to the n pins in ppPins. That holds because a failed
// Append ends the loop in Next, so the failure path is reached only when each stored pin was also
// remembered.
void CPinEnumerator::TakeBack(IPin** ppPins, ULONG n) {
    LONG keep = m_returnedPins.Count() - static_cast<LONG>(n);
    CListNode* pPosition = m_returnedPins.First();
    for (LONG i = 0; i < keep; ++i)
        m_returnedPins.NextItem(pPosition);
    while (pPosition != nullptr) {
        CListNode* pNode = pPosition;
        // The position moves on before its node is unlinked, since an unlinked node may be
        // recycled.
        m_returnedPins.NextItem(pPosition);
        m_returnedPins.Unlink(pNode);
    }
    for (ULONG i = 0; i < n; ++i) {
        ppPins[i]->Release();
        ppPins[i] = nullptr;
    }
}

STDMETHODIMP CPinEnumerator::Skip(ULONG cPins) {
    if (m_pEnumFilter->GetPinListVersion() != m_nSeenVersion)
        return VFW_E_ENUM_OUT_OF_SYNC;
    // Asking for more than is left moves nothing, so the position stays within the known count.
    if (cPins > static_cast<ULONG>(m_nKnownPins - m_nPosition))
        return S_FALSE;
    m_nPosition += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CPinEnumerator::Reset() {
    Resynchronise();
    m_returnedPins.Clear();
    return S_OK;
}

STDMETHODIMP CPinEnumerator::Clone(IEnumPins** ppEnum) {
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = nullptr;
    if (m_pEnumFilter->GetPinListVersion() != m_nSeenVersion)
        return VFW_E_ENUM_OUT_OF_SYNC;
    CPinEnumerator* pCopy = new (platform::nothrow) CPinEnumerator(*this);
    if (pCopy == nullptr)
        return E_OUTOFMEMORY;
    if (!pCopy->m_returnedPins.AppendAll(m_returnedPins)) {
        // The copy's count is 1, so this deletes it and drops its filter reference.
        pCopy->Release();
        return E_OUTOFMEMORY;
    }
    *ppEnum = pCopy;
    return S_OK;
}
