#include "graph/filters/BasePin.h"

#include "com/Alloc.h"
#include "com/SimpleObject.h"
#include "com/TaskMem.h"
#include "graph/VfwErrors.h"

#include <algorithm>
#include <cstring>

namespace platform::graph::filters {

// The types a pin offers, read from the pin under its filter lock as the caller goes; it
// counts the pin (and so its filter).
class PinTypeEnumerator final : public platform::SimpleObject<IEnumMediaTypes, IID_IEnumMediaTypes> {
public:
    PinTypeEnumerator(BasePin* pin, int position) : m_pin(pin), m_position(position) {
        m_pin->AddRef();
    }
    ~PinTypeEnumerator() override { m_pin->Release(); }

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override {
        if (ppMediaTypes == nullptr)
            return E_POINTER;
        if (pcFetched == nullptr && cMediaTypes != 1)
            return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < cMediaTypes) {
            MediaType type;
            HRESULT hr;
            {
                platform::MutexLock lock(m_pin->m_filter->FilterLock());
                hr = m_pin->GetMediaType(m_position, &type);
            }
            if (hr != S_OK)
                break;
            AM_MEDIA_TYPE* copy = CreateMediaType(&type);
            if (copy == nullptr)
                break;
            ppMediaTypes[fetched++] = copy;
            ++m_position;
        }
        if (pcFetched != nullptr)
            *pcFetched = fetched;
        return fetched == cMediaTypes ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cMediaTypes) override {
        for (ULONG n = 0; n < cMediaTypes; ++n) {
            MediaType type;
            platform::MutexLock lock(m_pin->m_filter->FilterLock());
            if (m_pin->GetMediaType(m_position, &type) != S_OK)
                return S_FALSE;
            ++m_position;
        }
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override {
        if (ppEnum == nullptr)
            return E_POINTER;
        *ppEnum = new (platform::nothrow) PinTypeEnumerator(m_pin, m_position);
        return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    BasePin* const m_pin;
    int m_position;
};

namespace {

bool IsPlainRefusal(HRESULT hr) {
    return hr == VFW_E_TYPE_NOT_ACCEPTED || hr == E_FAIL || hr == E_INVALIDARG;
}

} // namespace

BasePin::BasePin(BaseFilter* filter, LPCWSTR name, PIN_DIRECTION direction)
    : m_filter(filter), m_name(name != nullptr ? name : u""), m_direction(direction) {}

BasePin::~BasePin() {
    if (m_peer != nullptr)
        m_peer->Release();
}

STDMETHODIMP BasePin::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
    } else if (riid == IID_IQualityControl) {
        *ppv = static_cast<IQualityControl*>(this);
    } else {
        *ppv = nullptr;
        return QueryOtherInterface(riid, ppv);
    }
    AddRef();
    return S_OK;
}

HRESULT BasePin::QueryOtherInterface(REFIID, void** ppv) {
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) BasePin::AddRef() {
    return m_filter->AddRef();
}

STDMETHODIMP_(ULONG) BasePin::Release() {
    return m_filter->Release();
}

STDMETHODIMP BasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == nullptr)
        return E_POINTER;
    if (m_direction != PINDIR_OUTPUT)
        return E_UNEXPECTED;
    platform::MutexLock lock(m_filter->FilterLock());
    if (m_peer != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    if (m_filter->State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (pmt != nullptr && !IsPartialMediaType(*pmt))
        return AttemptConnection(pReceivePin, *pmt);

    HRESULT kept = VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT hr = TryOwnTypes(pReceivePin, pmt);
    if (hr == S_OK)
        return S_OK;
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
        kept = hr;
    IEnumMediaTypes* types = nullptr;
    if (SUCCEEDED(pReceivePin->EnumMediaTypes(&types)) && types != nullptr) {
        hr = TryTypes(pReceivePin, pmt, types);
        types->Release();
        if (hr == S_OK)
            return S_OK;
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES && kept == VFW_E_NO_ACCEPTABLE_TYPES)
            kept = hr;
    }
    return kept;
}

HRESULT BasePin::TryOwnTypes(IPin* receivePin, const AM_MEDIA_TYPE* pattern) {
    HRESULT kept = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int position = 0;; ++position) {
        MediaType type;
        if (GetMediaType(position, &type) != S_OK)
            return kept;
        if (pattern != nullptr && !MediaTypeFits(type, *pattern))
            continue;
        HRESULT hr = AttemptConnection(receivePin, type);
        if (hr == S_OK)
            return S_OK;
        if (FAILED(hr) && !IsPlainRefusal(hr) && kept == VFW_E_NO_ACCEPTABLE_TYPES)
            kept = hr;
    }
}

HRESULT BasePin::TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types) {
    HRESULT kept = VFW_E_NO_ACCEPTABLE_TYPES;
    if (FAILED(types->Reset()))
        return kept;
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || type == nullptr) {
            DeleteMediaType(type);
            return kept;
        }
        HRESULT hr = VFW_E_TYPE_NOT_ACCEPTED;
        if (pattern == nullptr || MediaTypeFits(*type, *pattern))
            hr = AttemptConnection(receivePin, *type);
        DeleteMediaType(type);
        if (hr == S_OK)
            return S_OK;
        if (FAILED(hr) && !IsPlainRefusal(hr) && kept == VFW_E_NO_ACCEPTABLE_TYPES)
            kept = hr;
    }
}

HRESULT BasePin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
    PIN_DIRECTION peerDirection;
    HRESULT hr = receivePin->QueryDirection(&peerDirection);
    if (FAILED(hr))
        return hr;
    if (peerDirection == m_direction)
        return VFW_E_INVALID_DIRECTION;
    if (CheckMediaType(mt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_peer = receivePin;
    m_peer->AddRef();
    hr = m_mt.Set(mt);
    if (SUCCEEDED(hr))
        hr = receivePin->ReceiveConnection(this, &mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receivePin);
        if (SUCCEEDED(hr))
            return S_OK;
        receivePin->Disconnect();
    }
    ClearConnectionLocked();
    return hr;
}

void BasePin::ClearConnectionLocked() {
    BreakConnect();
    if (m_peer != nullptr)
        m_peer->Release();
    m_peer = nullptr;
    m_mt.Clear();
}

STDMETHODIMP BasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == nullptr || pmt == nullptr)
        return E_POINTER;
    if (m_direction != PINDIR_INPUT)
        return E_UNEXPECTED;
    platform::MutexLock lock(m_filter->FilterLock());
    if (m_peer != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    if (m_filter->State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION peerDirection;
    HRESULT hr = pConnector->QueryDirection(&peerDirection);
    if (FAILED(hr))
        return hr;
    if (peerDirection == m_direction)
        return VFW_E_INVALID_DIRECTION;
    if (CheckMediaType(*pmt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_peer = pConnector;
    m_peer->AddRef();
    hr = m_mt.Set(*pmt);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pConnector);
    if (FAILED(hr)) {
        ClearConnectionLocked();
        return hr;
    }
    return S_OK;
}

STDMETHODIMP BasePin::Disconnect() {
    platform::MutexLock lock(m_filter->FilterLock());
    if (m_filter->State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (m_peer == nullptr)
        return S_FALSE;
    ClearConnectionLocked();
    return S_OK;
}

STDMETHODIMP BasePin::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_filter->FilterLock());
    *pPin = m_peer;
    if (m_peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    m_peer->AddRef();
    return S_OK;
}

STDMETHODIMP BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_filter->FilterLock());
    if (m_peer == nullptr) {
        std::memset(pmt, 0, sizeof *pmt);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP BasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr)
        return E_POINTER;
    pInfo->pFilter = m_filter;
    m_filter->AddRef();
    pInfo->dir = m_direction;
    size_t length = std::min<size_t>(m_name.size(), MAX_PIN_NAME - 1);
    std::memcpy(pInfo->achName, m_name.data(), length * sizeof(WCHAR));
    pInfo->achName[length] = 0;
    return S_OK;
}

STDMETHODIMP BasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr)
        return E_POINTER;
    *pPinDir = m_direction;
    return S_OK;
}

STDMETHODIMP BasePin::QueryId(LPWSTR* Id) {
    if (Id == nullptr)
        return E_POINTER;
    size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*Id == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(*Id, m_name.c_str(), bytes);
    return S_OK;
}

STDMETHODIMP BasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_filter->FilterLock());
    return CheckMediaType(*pmt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP BasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = new (platform::nothrow) PinTypeEnumerator(this, 0);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP BasePin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP BasePin::EndOfStream() {
    return S_OK;
}

STDMETHODIMP BasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_segmentStart = tStart;
    m_segmentStop = tStop;
    m_segmentRate = dRate;
    return S_OK;
}

STDMETHODIMP BasePin::Notify(IBaseFilter*, Quality) {
    return E_NOTIMPL;
}

STDMETHODIMP BasePin::SetSink(IQualityControl* piqc) {
    platform::MutexLock lock(m_filter->FilterLock());
    m_qualitySink = piqc;
    return S_OK;
}

HRESULT BasePin::Active() {
    return S_OK;
}

HRESULT BasePin::Inactive() {
    return S_OK;
}

HRESULT BasePin::Run(REFERENCE_TIME) {
    return S_OK;
}

HRESULT BasePin::GetMediaType(int, MediaType*) {
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT BasePin::CompleteConnect(IPin*) {
    return S_OK;
}

HRESULT BasePin::BreakConnect() {
    return S_OK;
}

} // namespace platform::graph::filters
