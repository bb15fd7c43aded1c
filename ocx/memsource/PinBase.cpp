/*
 * Runs a pin's side of a connection: finding a media type both pins take, holding the peer, and
 * answering queries about the pin. Connect goes through NegotiateType and TryTypesFrom to
 * TryConnectionWith, which takes the steps VetPeer, AcceptType, AdoptType and FinishConnection and
 * calls the peer's ReceiveConnection in between; there the same four steps run for the receiving
 * pin. ReleaseConnection undoes them after a failure or on disconnect. Connecting and
 * disconnecting need a stopped filter and happen under the state lock, which guards m_pPeerPin and
 * the connection type.
 */
#include "memsource/PinBase.h"

#include "com/Alloc.h"
#include "graph/VfwErrors.h"
#include "memsource/FilterBase.h"
#include "memsource/LockGuard.h"
#include "memsource/MediaTypeEnumerator.h"
#include "memsource/WideString.h"

#include <cstring>
#include <limits>

namespace {
// Failures that only say "not this type": they never become the reported failure.
bool IsPlainRefusal(HRESULT hr) {
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

// AcceptType's answer as a connection result: anything but S_OK refuses the type.
HRESULT RefusalOf(HRESULT hrAccept) {
    // Success codes other than S_OK, such as S_FALSE, must become failures here, or callers
    // testing with FAILED would take a refused type for a connection. Codes such as E_OUTOFMEMORY
    // pass through unchanged.
    if (SUCCEEDED(hrAccept) || hrAccept == E_FAIL || hrAccept == E_INVALIDARG)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return hrAccept;
}

// Gives a caller's structure the same state as a new record. Its old contents are overwritten, not
// freed.
void SetDefaultType(AM_MEDIA_TYPE* pmt) {
    std::memset(static_cast<void*>(pmt), 0, sizeof(AM_MEDIA_TYPE));
    pmt->bFixedSizeSamples = TRUE;
    pmt->lSampleSize = 1;
}
} // namespace

CPinBase::CPinBase(CFilterBase* pOwner, CLock* pStateLock, LPCWSTR pName, PIN_DIRECTION direction)
    : CComObjectBase(nullptr), m_pwszPinName(nullptr), m_pPeerPin(nullptr), m_eDirection(direction),
      m_pStateLock(pStateLock), m_pOwnerFilter(pOwner), m_pQualitySink(nullptr),
      m_nTypeListVersion(1), m_rtSegmentStart(0),
      m_rtSegmentStop(std::numeric_limits<REFERENCE_TIME>::max()), m_dSegmentRate(1.0) {
    static const WCHAR kEmpty[] = {0};
    LPCWSTR pSource = pName != nullptr ? pName : kEmpty;
    int length = WideStringLength(pSource);
    // The terminator is copied too, so a name of 5 characters takes 6. If memory runs out the name
    // stays null and construction goes on.
    m_pwszPinName = new (platform::nothrow) WCHAR[length + 1];
    if (m_pwszPinName != nullptr)
        std::memcpy(m_pwszPinName, pSource, (length + 1) * sizeof(WCHAR));
}

CPinBase::~CPinBase() {
    delete[] m_pwszPinName;
}

HRESULT CPinBase::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IPin)
        return ReturnInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return ReturnInterface(static_cast<IQualityControl*>(this), ppv);
    return CComObjectBase::InnerQueryInterface(riid, ppv);
}

// The pin's references are counted on its owner filter, so whoever holds the pin keeps the filter
// alive.
ULONG CPinBase::InnerAddRef() {
    return m_pOwnerFilter->BaseFilter()->AddRef();
}

ULONG CPinBase::InnerRelease() {
    return m_pOwnerFilter->BaseFilter()->Release();
}

int CPinBase::GetTypeListVersion() {
    return m_nTypeListVersion;
}

HRESULT CPinBase::OnActivate() {
    return S_OK;
}

HRESULT CPinBase::OnDeactivate() {
    return S_OK;
}

HRESULT CPinBase::OnRun(REFERENCE_TIME) {
    return S_OK;
}

HRESULT CPinBase::AdoptType(const CMediaTypeRecord* pType) {
    return m_mtConnection.Assign(*pType);
}

HRESULT CPinBase::VetPeer(IPin* pPeer) {
    PIN_DIRECTION peerDirection;
    HRESULT hr = pPeer->QueryDirection(&peerDirection);
    if (FAILED(hr))
        return hr;
    // An input must meet an output, so equal directions are refused.
    return peerDirection == m_eDirection ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CPinBase::ReleaseConnection() {
    return S_OK;
}

HRESULT CPinBase::FinishConnection(IPin*) {
    return S_OK;
}

STDMETHODIMP CPinBase::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == nullptr)
        return E_POINTER;
    // Held through the whole negotiation, calls to the peer included. The lock is recursive, so
    // the peer may call back into this pin on the same thread.
    CLockGuard guard(m_pStateLock);
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!m_pOwnerFilter->IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = NegotiateType(pReceivePin, pmt);
    if (FAILED(hr)) {
        // TryConnectionWith has already called this after its own failures, so ReleaseConnection
        // must bear repeated calls, also when nothing was set up.
        ReleaseConnection();
        return hr;
    }
    return S_OK;
}

HRESULT CPinBase::NegotiateType(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    // A full type is the caller's final word: it is tried once and no other type is looked for. A
    // null or partial type leads to the search below.
    if (pmt != nullptr && !CMediaTypeRecord::From(pmt)->IsPartial())
        return TryConnectionWith(pReceivePin, pmt);

    HRESULT hrKept = VFW_E_NO_ACCEPTABLE_TYPES;
    // The first pass tries the types the peer lists, the second this pin's own. A side that gives
    // no enumerator is passed over without its error being reported.
    for (int pass = 0; pass < 2; ++pass) {
        IEnumMediaTypes* pEnum = nullptr;
        HRESULT hr = pass == 0 ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
        if (FAILED(hr) || pEnum == nullptr)
            continue;
        hr = TryTypesFrom(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr))
            return S_OK;
        // A failure in the second pass replaces one kept from the first, unless it is a plain
        // refusal.
        if (!IsPlainRefusal(hr))
            hrKept = hr;
    }
    return hrKept;
}

HRESULT CPinBase::TryTypesFrom(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt,
                               IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr))
        return hr;
    HRESULT hrRecorded = S_OK;
    AM_MEDIA_TYPE* pType = nullptr;
    ULONG fetched = 0;
    if (pEnum->Next(1, &pType, &fetched) != S_OK)
        return VFW_E_NO_ACCEPTABLE_TYPES;
    do {
        bool connected = false;
        // With a partial type given, it serves as a pattern, and types that do not fit it are not
        // offered to the peer.
        if (pmt == nullptr || CMediaTypeRecord::From(pType)->FitsPattern(pmt)) {
            hr = TryConnectionWith(pReceivePin, pType);
            if (FAILED(hr)) {
                // Within one enumeration the first telling failure is kept: after E_FAIL,
                // E_OUTOFMEMORY and another error, E_OUTOFMEMORY is reported.
                if (SUCCEEDED(hrRecorded) && !IsPlainRefusal(hr))
                    hrRecorded = hr;
            } else {
                connected = true;
            }
        }
        // Next handed over ownership, so the type is freed whether or not it led to a connection;
        // AdoptType has made its own copy.
        DeleteTaskMediaType(pType);
        pType = nullptr;
        if (connected)
            return S_OK;
    } while (pEnum->Next(1, &pType, &fetched) == S_OK);
    return FAILED(hrRecorded) ? hrRecorded : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CPinBase::TryConnectionWith(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    const CMediaTypeRecord* pType = CMediaTypeRecord::From(pmt);
    HRESULT hr = VetPeer(pReceivePin);
    if (FAILED(hr)) {
        ReleaseConnection();
        return hr;
    }
    hr = AcceptType(pType);
    if (hr != S_OK) {
        hr = RefusalOf(hr);
    } else {
        // The peer is stored, with a reference, before the type is adopted and offered, so the
        // steps that follow can already use m_pPeerPin.
        m_pPeerPin = pReceivePin;
        m_pPeerPin->AddRef();
        hr = AdoptType(pType);
        if (SUCCEEDED(hr))
            hr = pReceivePin->ReceiveConnection(AsPin(), pmt);
        if (SUCCEEDED(hr)) {
            hr = FinishConnection(pReceivePin);
            if (SUCCEEDED(hr))
                return hr;
            // The peer has accepted by now, so its side must be undone as well. If
            // ReceiveConnection itself failed, there is no connection on that side to drop.
            pReceivePin->Disconnect();
        }
    }
    // Runs while m_pPeerPin is still set, if the attempt got that far. After a refusal by
    // AcceptType it is null, hence the test below.
    ReleaseConnection();
    if (m_pPeerPin != nullptr) {
        m_pPeerPin->Release();
        m_pPeerPin = nullptr;
    }
    return hr;
}

STDMETHODIMP CPinBase::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == nullptr || pmt == nullptr)
        return E_POINTER;
    CLockGuard guard(m_pStateLock);
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!m_pOwnerFilter->IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = VetPeer(pConnector);
    if (FAILED(hr)) {
        ReleaseConnection();
        return hr;
    }
    const CMediaTypeRecord* pType = CMediaTypeRecord::From(pmt);
    // The receiving pin judges the type for itself, whatever the connecting pin decided. No peer
    // is held yet, so a refusal has no reference to give back.
    hr = AcceptType(pType);
    if (hr != S_OK) {
        ReleaseConnection();
        return RefusalOf(hr);
    }
    m_pPeerPin = pConnector;
    m_pPeerPin->AddRef();
    hr = AdoptType(pType);
    if (SUCCEEDED(hr))
        hr = FinishConnection(pConnector);
    if (SUCCEEDED(hr))
        return S_OK;
    m_pPeerPin->Release();
    m_pPeerPin = nullptr;
    // Unlike in TryConnectionWith and DropConnection, the peer is already gone at this point, so
    // ReleaseConnection must not count on m_pPeerPin.
    ReleaseConnection();
    return hr;
}

// Takes no lock and does not check that the filter is stopped; Disconnect does both first. Just
// this side is dropped, and the peer needs a Disconnect of its own.
HRESULT CPinBase::DropConnection() {
    if (!IsConnected())
        return S_FALSE;
    HRESULT hr = ReleaseConnection();
    // If the release fails the peer stays held, and the pin remains connected.
    if (FAILED(hr))
        return hr;
    m_pPeerPin->Release();
    m_pPeerPin = nullptr;
    return S_OK;
}

STDMETHODIMP CPinBase::Disconnect() {
    CLockGuard guard(m_pStateLock);
    if (!m_pOwnerFilter->IsStopped())
        return VFW_E_NOT_STOPPED;
    return DropConnection();
}

STDMETHODIMP CPinBase::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr)
        return E_POINTER;
    CLockGuard guard(m_pStateLock);
    *pPin = m_pPeerPin;
    // The caller's pointer has been set to null in this case.
    if (*pPin == nullptr)
        return VFW_E_NOT_CONNECTED;
    (*pPin)->AddRef();
    return S_OK;
}

STDMETHODIMP CPinBase::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr)
        return E_POINTER;
    CLockGuard guard(m_pStateLock);
    // Whatever the caller's structure held is overwritten without being freed. On success the
    // caller owns the copied format block and pUnk reference.
    if (!IsConnected()) {
        SetDefaultType(pmt);
        return VFW_E_NOT_CONNECTED;
    }
    // A copy whose format block cannot be had arrives without it (and without pUnk).
    CopyTypeInto(pmt, &m_mtConnection);
    return S_OK;
}

STDMETHODIMP CPinBase::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr)
        return E_POINTER;
    pInfo->pFilter = m_pOwnerFilter->BaseFilter();
    // The caller must release this reference to the filter.
    pInfo->pFilter->AddRef();
    pInfo->dir = m_eDirection;
    CopyWideString(pInfo->achName, Name(), MAX_PIN_NAME);
    return S_OK;
}

STDMETHODIMP CPinBase::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr)
        return E_POINTER;
    *pPinDir = m_eDirection;
    return S_OK;
}

STDMETHODIMP CPinBase::QueryId(LPWSTR* Id) {
    return DuplicateWideString(Name(), Id);
}

STDMETHODIMP CPinBase::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr)
        return E_POINTER;
    HRESULT hr = AcceptType(CMediaTypeRecord::From(pmt));
    // Any failure, even a lack of memory, is reported as S_FALSE; success codes pass through. No
    // lock is taken here.
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CPinBase::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = new (platform::nothrow) CMediaTypeEnumerator(this);
    // The enumerator starts with a count of 1, which becomes the caller's reference, so no AddRef
    // is needed.
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CPinBase::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CPinBase::EndOfStream() {
    return S_OK;
}

// Just records the segment, without taking the state lock; until the first call it runs from 0 to
// the largest time at rate 1.0.
STDMETHODIMP CPinBase::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_rtSegmentStart = tStart;
    m_rtSegmentStop = tStop;
    m_dSegmentRate = dRate;
    return S_OK;
}

STDMETHODIMP CPinBase::Notify(IBaseFilter*, Quality) {
    return E_NOTIMPL;
}

STDMETHODIMP CPinBase::SetSink(IQualityControl* piqc) {
    CLockGuard guard(m_pStateLock);
    // Stored without a reference, so the sink must outlive its use here or be replaced first.
    m_pQualitySink = piqc;
    return S_OK;
}
