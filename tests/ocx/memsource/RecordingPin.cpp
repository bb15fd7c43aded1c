/*
 * Plays the receiving side of a pin connection with preset answers, and supplies the enumerator
 * that lists its types. EnumMediaTypes hands out a CTypeListEnumerator over the offered types;
 * ReceiveConnection looks up the result for the proposed subtype and, on success, keeps a counted
 * pointer to the connector until Disconnect or the destructor gives it back. The log vector
 * belongs to the caller and must stay valid while these methods are called. The two classes count
 * differently: the pin is never deleted by Release, the enumerator is.
 */
#include "RecordingPin.h"

#include "TestTypes.h"
#include "graph/VfwErrors.h"

namespace memsourcetest {

CRecordingPin::CRecordingPin(std::vector<std::string>* pLog, PIN_DIRECTION direction)
    : m_pLog(pLog), m_direction(direction) {}

CRecordingPin::~CRecordingPin() {
    // A pin destroyed while still connected gives its reference back here, so the connector's
    // count balances.
    if (m_pConnector != nullptr)
        m_pConnector->Release();
}

STDMETHODIMP CRecordingPin::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IPin || riid == IID_IUnknown) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The test owns the object; the count only shows whether references are balanced.
STDMETHODIMP_(ULONG) CRecordingPin::AddRef() {
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CRecordingPin::Release() {
    // Reaching zero deletes nothing, so the pin may live on the stack; a count back at 1 means
    // references taken were returned.
    return static_cast<ULONG>(--m_refs);
}

STDMETHODIMP CRecordingPin::Connect(IPin*, const AM_MEDIA_TYPE*) {
    return E_UNEXPECTED;
}

STDMETHODIMP CRecordingPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    int tag = SubtypeTag(pmt->subtype);
    // Logged before the connected check, so refused attempts show up too. Test type 3 logs
    // "peer.ReceiveConnection:3", a foreign subtype -1.
    m_pLog->push_back(Tagged("peer.ReceiveConnection", tag));
    if (m_pConnector != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    auto answer = receiveAnswers.find(tag);
    HRESULT hr = answer != receiveAnswers.end() ? answer->second : S_OK;
    // Any success code connects, not just S_OK; a failure leaves the pin free for the next type.
    if (SUCCEEDED(hr)) {
        m_pConnector = pConnector;
        m_pConnector->AddRef();
    }
    return hr;
}

STDMETHODIMP CRecordingPin::Disconnect() {
    // Logged even when nothing is connected, so a surplus call is visible to the test.
    m_pLog->push_back("peer.Disconnect");
    if (m_pConnector == nullptr)
        return S_FALSE;
    m_pConnector->Release();
    m_pConnector = nullptr;
    return S_OK;
}

STDMETHODIMP CRecordingPin::ConnectedTo(IPin** pPin) {
    *pPin = m_pConnector;
    if (m_pConnector == nullptr)
        return VFW_E_NOT_CONNECTED;
    // The caller gets a reference of its own, apart from the one this pin holds.
    m_pConnector->AddRef();
    return S_OK;
}

STDMETHODIMP CRecordingPin::ConnectionMediaType(AM_MEDIA_TYPE*) {
    return E_NOTIMPL;
}

STDMETHODIMP CRecordingPin::QueryPinInfo(PIN_INFO*) {
    return E_NOTIMPL;
}

STDMETHODIMP CRecordingPin::QueryDirection(PIN_DIRECTION* pPinDir) {
    *pPinDir = m_direction;
    return S_OK;
}

STDMETHODIMP CRecordingPin::QueryId(LPWSTR*) {
    return E_NOTIMPL;
}

STDMETHODIMP CRecordingPin::QueryAccept(const AM_MEDIA_TYPE*) {
    return S_OK;
}

// The enumerator copies the list, so later changes to `offered` do not reach it. Its initial
// reference passes to the caller.
STDMETHODIMP CRecordingPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    m_pLog->push_back("peer.EnumMediaTypes");
    *ppEnum = nullptr;
    if (FAILED(enumResult))
        return enumResult;
    *ppEnum = new CTypeListEnumerator(offered);
    return S_OK;
}

STDMETHODIMP CRecordingPin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CRecordingPin::EndOfStream() {
    return S_OK;
}

STDMETHODIMP CRecordingPin::BeginFlush() {
    return S_OK;
}

STDMETHODIMP CRecordingPin::EndFlush() {
    return S_OK;
}

STDMETHODIMP CRecordingPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
    return S_OK;
}

CTypeListEnumerator::CTypeListEnumerator(std::vector<int> types, size_t position)
    : m_types(std::move(types)), m_position(position) {}

STDMETHODIMP CTypeListEnumerator::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTypeListEnumerator::AddRef() {
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CTypeListEnumerator::Release() {
    // The count is copied first because m_refs is gone after the delete.
    LONG count = --m_refs;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// Hands out as many types as remain: with 3 types, position 2 and cTypes 2, it stores one, sets
// *pcFetched to 1 and returns S_FALSE.
STDMETHODIMP CTypeListEnumerator::Next(ULONG cTypes, AM_MEDIA_TYPE** ppTypes, ULONG* pcFetched) {
    ULONG fetched = 0;
    while (fetched < cTypes && m_position < m_types.size()) {
        CMediaTypeRecord type;
        MakeType(&type, m_types[m_position++]);
        ppTypes[fetched++] = CloneTaskMediaType(&type);
    }
    if (pcFetched != nullptr)
        *pcFetched = fetched;
    return fetched == cTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CTypeListEnumerator::Skip(ULONG cTypes) {
    // The position may pass the end; Next then fetches nothing. Skipping exactly to the end is
    // still S_OK.
    m_position += cTypes;
    return m_position <= m_types.size() ? S_OK : S_FALSE;
}

STDMETHODIMP CTypeListEnumerator::Reset() {
    m_position = 0;
    return S_OK;
}

// The copy continues from the current position and moves independently afterwards.
STDMETHODIMP CTypeListEnumerator::Clone(IEnumMediaTypes** ppEnum) {
    *ppEnum = new CTypeListEnumerator(m_types, m_position);
    return S_OK;
}

} // namespace memsourcetest
