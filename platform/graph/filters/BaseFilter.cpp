#include "graph/filters/BaseFilter.h"

#include "com/Alloc.h"
#include "com/ComPtr.h"
#include "com/InterfaceSnapshot.h"
#include "com/TaskMem.h"
#include "graph/VfwErrors.h"
#include "graph/filters/BasePin.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace platform::graph::filters {

// A snapshot of a filter's pins, each counted (and so the filter too).
using PinSnapshot = platform::InterfaceSnapshot<IEnumPins, IID_IEnumPins, IPin>;

BaseFilter::BaseFilter(REFCLSID clsid) : m_clsid(clsid) {}

BaseFilter::~BaseFilter() = default;

STDMETHODIMP BaseFilter::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter ||
        riid == IID_IPersist) {
        *ppv = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return QueryOtherInterface(riid, ppv);
}

HRESULT BaseFilter::QueryOtherInterface(REFIID, void** ppv) {
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) BaseFilter::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) BaseFilter::Release() {
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP BaseFilter::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr)
        return E_POINTER;
    *pClassID = m_clsid;
    return S_OK;
}

STDMETHODIMP BaseFilter::Stop() {
    platform::MutexLock lock(m_filterLock);
    if (m_state == State_Stopped)
        return S_OK;
    m_state = State_Stopped;
    HRESULT result = S_OK;
    for (PIN_DIRECTION direction : {PINDIR_OUTPUT, PINDIR_INPUT}) {
        for (int n = 0; n < GetPinCount(); ++n) {
            BasePin* pin = GetPin(n);
            if (pin == nullptr || pin->Direction() != direction || !pin->IsConnected())
                continue;
            HRESULT hr = pin->Inactive();
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
    }
    return result;
}

STDMETHODIMP BaseFilter::Pause() {
    platform::MutexLock lock(m_filterLock);
    if (m_state == State_Stopped) {
        // Outputs first, so a pull thread that starts with its input finds them committed.
        std::vector<BasePin*> activated;
        for (PIN_DIRECTION direction : {PINDIR_OUTPUT, PINDIR_INPUT}) {
            for (int n = 0; n < GetPinCount(); ++n) {
                BasePin* pin = GetPin(n);
                if (pin == nullptr || pin->Direction() != direction || !pin->IsConnected())
                    continue;
                HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    for (BasePin* active : activated)
                        active->Inactive();
                    return hr;
                }
                activated.push_back(pin);
            }
        }
    }
    m_state = State_Paused;
    return S_OK;
}

STDMETHODIMP BaseFilter::Run(REFERENCE_TIME tStart) {
    if (State() == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    platform::MutexLock lock(m_filterLock);
    {
        platform::MutexLock timeLock(m_timeLock);
        m_tStart = tStart;
    }
    if (m_state == State_Running)
        return S_OK;
    for (int n = 0; n < GetPinCount(); ++n) {
        BasePin* pin = GetPin(n);
        if (pin == nullptr || !pin->IsConnected())
            continue;
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr))
            return hr;
    }
    m_state = State_Running;
    return S_OK;
}

STDMETHODIMP BaseFilter::GetState(DWORD, FILTER_STATE* State) {
    if (State == nullptr)
        return E_POINTER;
    *State = m_state.load();
    return S_OK;
}

STDMETHODIMP BaseFilter::SetSyncSource(IReferenceClock* pClock) {
    // The old clock is released outside the lock.
    platform::ComPtr<IReferenceClock> held(pClock);
    {
        platform::MutexLock lock(m_timeLock);
        m_clock.Swap(held);
    }
    return S_OK;
}

STDMETHODIMP BaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr)
        return E_POINTER;
    *pClock = GetClock();
    return S_OK;
}

IReferenceClock* BaseFilter::GetClock(REFERENCE_TIME* pStart) {
    platform::MutexLock lock(m_timeLock);
    if (pStart != nullptr)
        *pStart = m_tStart;
    IReferenceClock* clock = nullptr;
    m_clock.CopyTo(&clock);
    return clock;
}

HRESULT BaseFilter::StreamTime(REFERENCE_TIME* pTime) {
    if (pTime == nullptr)
        return E_POINTER;
    REFERENCE_TIME start = 0;
    auto clock = platform::ComPtr<IReferenceClock>::Adopt(GetClock(&start));
    if (!clock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    *pTime = now - start;
    return S_OK;
}

STDMETHODIMP BaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr)
        return E_POINTER;
    std::vector<IPin*> pins;
    try {
        platform::MutexLock lock(m_filterLock);
        for (int n = 0; n < GetPinCount(); ++n) {
            if (BasePin* pin = GetPin(n))
                pins.push_back(pin->AsPin());
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return PinSnapshot::Create(pins, ppEnum);
}

STDMETHODIMP BaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (ppPin == nullptr)
        return E_POINTER;
    *ppPin = nullptr;
    if (Id == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_filterLock);
    for (int n = 0; n < GetPinCount(); ++n) {
        BasePin* pin = GetPin(n);
        if (pin != nullptr && pin->Name() == Id) {
            *ppPin = pin->AsPin();
            (*ppPin)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP BaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_filterLock);
    size_t length = std::min<size_t>(m_name.size(), MAX_FILTER_NAME - 1);
    std::memcpy(pInfo->achName, m_name.data(), length * sizeof(WCHAR));
    pInfo->achName[length] = 0;
    pInfo->pGraph = m_graph;
    if (m_graph != nullptr)
        m_graph->AddRef();
    return S_OK;
}

STDMETHODIMP BaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    // The name is copied first: a filter that cannot take it has not joined.
    std::u16string name;
    try {
        name = pName != nullptr ? std::u16string(pName) : std::u16string();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    platform::MutexLock lock(m_filterLock);
    m_graph = pGraph;
    m_name.swap(name);
    // Kept uncounted: the graph outlives its membership.
    platform::ComPtr<IMediaEventSink> sink;
    if (pGraph != nullptr)
        pGraph->QueryInterface(IID_IMediaEventSink, sink.PutVoid());
    m_sink = sink.Get();
    return S_OK;
}

STDMETHODIMP BaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
    if (pVendorInfo == nullptr)
        return E_POINTER;
    *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT BaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = m_sink.load();
    if (sink == nullptr)
        return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

} // namespace platform::graph::filters
