#include "graph/FilterGraph.h"

#include "com/Alloc.h"
#include "com/ClassObject.h"
#include "com/InterfaceSnapshot.h"
#include "graph/EventCodes.h"
#include "graph/GraphConnector.h"
#include "graph/SystemClock.h"
#include "graph/VfwErrors.h"
#include "graph/filters/MediaType.h"
#include "win32/Trace.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>

namespace platform::graph {

namespace {

// A snapshot of the graph's filters, each counted.
using FilterSnapshot = platform::InterfaceSnapshot<IEnumFilters, IID_IEnumFilters, IBaseFilter>;

using PinList = std::vector<platform::ComPtr<IPin>>;

// The filter's pins. The enumerator's failure (E_OUTOFMEMORY when it, or the list, cannot be
// made) leaves *pins empty: a walk of the graph must not go on as if the filter had no pins.
HRESULT AllPins(IBaseFilter* filter, PinList* pins) {
    pins->clear();
    platform::ComPtr<IEnumPins> pinEnum;
    HRESULT hr = filter->EnumPins(pinEnum.Put());
    if (FAILED(hr) || !pinEnum)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    platform::ComPtr<IPin> pin;
    ULONG fetched = 0;
    try {
        while ((hr = pinEnum->Next(1, pin.Put(), &fetched)) == S_OK && fetched == 1)
            pins->push_back(std::move(pin));
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        pins->clear();
        return hr;
    }
    return S_OK;
}

// The filters downstream of this one's connected output pins (uncounted), or AllPins' failure.
HRESULT DownstreamOf(IBaseFilter* filter, std::vector<IBaseFilter*>* result) {
    result->clear();
    PinList pins;
    HRESULT hr = AllPins(filter, &pins);
    if (FAILED(hr))
        return hr;
    for (const platform::ComPtr<IPin>& pin : pins) {
        PIN_DIRECTION direction;
        platform::ComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            pin->ConnectedTo(peer.Put()) == S_OK && peer) {
            PIN_INFO info = {};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter != nullptr) {
                auto downstream = platform::ComPtr<IBaseFilter>::Adopt(info.pFilter);
                result->push_back(downstream.Get());
            }
        }
    }
    return S_OK;
}

// Disconnects every pin of the filter; AllPins' failure when they cannot be listed (then none
// is disconnected).
HRESULT DisconnectAll(IBaseFilter* filter) {
    PinList pins;
    HRESULT hr = AllPins(filter, &pins);
    if (FAILED(hr))
        return hr;
    for (const platform::ComPtr<IPin>& pin : pins) {
        platform::ComPtr<IPin> peer;
        if (pin->ConnectedTo(peer.Put()) == S_OK && peer)
            peer->Disconnect();
        pin->Disconnect();
    }
    return S_OK;
}

std::u16string Numbered(const std::u16string& base, unsigned n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, " %04u", n);
    std::u16string name = base;
    for (const char* c = digits; *c; ++c)
        name += static_cast<char16_t>(*c);
    return name;
}

} // namespace

HRESULT FilterGraph::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto graph = platform::ComPtr<IFilterGraph>::Adopt(new (platform::nothrow) FilterGraph);
    if (!graph)
        return E_OUTOFMEMORY;
    return graph->QueryInterface(riid, ppv);
}

FilterGraph::FilterGraph() = default;

FilterGraph::~FilterGraph() = default;

STDMETHODIMP FilterGraph::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
        *ppv = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl)
        *ppv = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
        *ppv = static_cast<IMediaEventEx*>(this);
    else if (riid == IID_IMediaEventSink)
        *ppv = static_cast<IMediaEventSink*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FilterGraph::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) FilterGraph::Release() {
    ULONG left = --m_refs;
    if (left == 0) {
        m_refs = 1; // filters may take and drop references while they leave
        TearDown();
        delete this;
    }
    return left;
}

void FilterGraph::TearDown() {
    std::vector<Member> members;
    platform::ComPtr<IReferenceClock> clock;
    {
        platform::MutexLock lock(m_lock);
        StopLocked();
        for (const Member& member : m_members)
            DisconnectAll(member.filter.Get());
        for (const Member& member : m_members)
            member.filter->SetSyncSource(nullptr);
        members.swap(m_members);
        clock.Swap(m_clock);
    }
    // The clock and the filters are released outside the graph's lock.
    clock.Reset();
    for (const Member& member : members)
        member.filter->JoinFilterGraph(nullptr, nullptr);
    const size_t released = members.size();
    members.clear();
    SONAVEL_TRACE("graph", "graph released with %zu filter(s)", released);
}

// IFilterGraph

STDMETHODIMP FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (pFilter == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    try {
        return AddFilterLocked(pFilter, pName);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

bool FilterGraph::ContainsLocked(IBaseFilter* filter) const {
    return std::any_of(m_members.begin(), m_members.end(),
                       [filter](const Member& member) { return member.filter.Get() == filter; });
}

bool FilterGraph::NameInUseLocked(const std::u16string& name) const {
    return std::any_of(m_members.begin(), m_members.end(),
                       [&name](const Member& member) { return member.name == name; });
}

HRESULT FilterGraph::AddFilterLocked(IBaseFilter* filter, LPCWSTR name) {
    if (ContainsLocked(filter))
        return VFW_E_DUPLICATE_NAME;
    HRESULT result = S_OK;
    std::u16string chosen;
    if (name != nullptr && name[0] != 0) {
        chosen = name;
        if (chosen.size() > MAX_FILTER_NAME - 6)
            chosen.resize(MAX_FILTER_NAME - 6);
        if (NameInUseLocked(chosen)) {
            std::u16string base = chosen;
            for (unsigned n = 1; NameInUseLocked(chosen); ++n)
                chosen = Numbered(base, n);
            result = VFW_S_DUPLICATE_NAME;
        }
    } else {
        do
            chosen = Numbered(u"Filter", ++m_nameSerial);
        while (NameInUseLocked(chosen));
    }
    // Room for the member is made first: a filter that joined the graph is always listed.
    m_members.reserve(m_members.size() + 1);
    HRESULT hr = filter->JoinFilterGraph(this, chosen.c_str());
    if (FAILED(hr))
        return hr;
    m_members.push_back(Member{platform::ComPtr<IBaseFilter>(filter), std::move(chosen)});
    if (m_clock)
        filter->SetSyncSource(m_clock.Get());
    return result;
}

STDMETHODIMP FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (pFilter == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    return RemoveFilterLocked(pFilter);
}

HRESULT FilterGraph::RemoveFilterLocked(IBaseFilter* filter) {
    auto it = std::find_if(m_members.begin(), m_members.end(),
                           [filter](const Member& member) { return member.filter.Get() == filter; });
    if (it == m_members.end())
        return VFW_E_NOT_FOUND;
    filter->Stop();
    HRESULT hr = DisconnectAll(filter);
    if (FAILED(hr))
        return hr;
    filter->SetSyncSource(nullptr);
    // The graph's reference is released once the filter has left the graph.
    platform::ComPtr<IBaseFilter> held = std::move(it->filter);
    m_members.erase(it);
    platform::ComPtr<IReferenceClock> itsClock;
    if (m_clock && SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, itsClock.PutVoid())) &&
        itsClock.Get() == m_clock.Get()) {
        for (const Member& member : m_members)
            member.filter->SetSyncSource(nullptr);
        m_clock.Reset();
    }
    filter->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

STDMETHODIMP FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    if (ppEnum == nullptr)
        return E_POINTER;
    std::vector<IBaseFilter*> filters;
    {
        platform::MutexLock lock(m_lock);
        for (const Member& member : m_members)
            filters.push_back(member.filter.Get());
    }
    return FilterSnapshot::Create(filters, ppEnum);
}

STDMETHODIMP FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (ppFilter == nullptr)
        return E_POINTER;
    *ppFilter = nullptr;
    if (pName == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    for (const Member& member : m_members) {
        if (member.name == pName) {
            member.filter.CopyTo(ppFilter);
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    platform::MutexLock lock(m_lock);
    return ConnectDirectLocked(ppinOut, ppinIn, pmt);
}

HRESULT FilterGraph::ConnectDirectLocked(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) {
    if (out == nullptr || in == nullptr)
        return E_POINTER;
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION outDirection, inDirection;
    if (FAILED(out->QueryDirection(&outDirection)) || FAILED(in->QueryDirection(&inDirection)) ||
        outDirection != PINDIR_OUTPUT || inDirection != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    return out->Connect(in, pmt);
}

STDMETHODIMP FilterGraph::Reconnect(IPin* ppin) {
    if (ppin == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    platform::ComPtr<IPin> peer;
    if (ppin->ConnectedTo(peer.Put()) != S_OK || !peer)
        return VFW_E_NOT_CONNECTED;
    AM_MEDIA_TYPE type = {};
    HRESULT hr = ppin->ConnectionMediaType(&type);
    PIN_DIRECTION direction = PINDIR_INPUT;
    ppin->QueryDirection(&direction);
    IPin* out = direction == PINDIR_OUTPUT ? ppin : peer.Get();
    IPin* in = direction == PINDIR_OUTPUT ? peer.Get() : ppin;
    out->Disconnect();
    in->Disconnect();
    hr = out->Connect(in, SUCCEEDED(hr) ? &type : nullptr);
    filters::FreeMediaType(type);
    return hr;
}

STDMETHODIMP FilterGraph::Disconnect(IPin* ppin) {
    if (ppin == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return ppin->Disconnect();
}

STDMETHODIMP FilterGraph::SetDefaultSyncSource() {
    platform::MutexLock lock(m_lock);
    std::vector<IBaseFilter*> order;
    HRESULT hr = DownstreamFirstLocked(&order);
    if (SUCCEEDED(hr))
        ChooseClockLocked(order);
    return hr;
}

// IGraphBuilder

STDMETHODIMP FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    platform::MutexLock lock(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    GraphConnector connector(*this);
    return connector.Connect(ppinOut, ppinIn);
}

STDMETHODIMP FilterGraph::Render(IPin* ppinOut) {
    platform::MutexLock lock(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    GraphConnector connector(*this);
    return connector.Render(ppinOut);
}

STDMETHODIMP FilterGraph::RenderFile(LPCWSTR, LPCWSTR) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter) {
    if (ppFilter != nullptr)
        *ppFilter = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::SetLogFile(DWORD_PTR) {
    return S_OK;
}

STDMETHODIMP FilterGraph::Abort() {
    m_abort = true;
    return S_OK;
}

STDMETHODIMP FilterGraph::ShouldOperationContinue() {
    return m_abort ? S_FALSE : S_OK;
}

// IDispatch

STDMETHODIMP FilterGraph::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP FilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo != nullptr)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                 UINT*) {
    return E_NOTIMPL;
}

// IMediaControl

HRESULT FilterGraph::DownstreamFirstLocked(std::vector<IBaseFilter*>* order) const {
    // Depth-first from each filter; a filter is listed once everything downstream of it is.
    order->clear();
    std::map<IBaseFilter*, int> marks; // 1: being visited, 2: listed
    std::vector<std::pair<IBaseFilter*, std::vector<IBaseFilter*>>> stack;
    auto visit = [&](IBaseFilter* filter) {
        marks[filter] = 1;
        stack.emplace_back(filter, std::vector<IBaseFilter*>());
        return DownstreamOf(filter, &stack.back().second);
    };
    for (const Member& member : m_members) {
        if (marks[member.filter.Get()] != 0)
            continue;
        HRESULT hr = visit(member.filter.Get());
        while (SUCCEEDED(hr) && !stack.empty()) {
            auto& top = stack.back();
            if (top.second.empty()) {
                marks[top.first] = 2;
                order->push_back(top.first);
                stack.pop_back();
                continue;
            }
            IBaseFilter* next = top.second.back();
            top.second.pop_back();
            if (marks[next] == 0 && ContainsLocked(next))
                hr = visit(next);
        }
        if (FAILED(hr)) {
            order->clear();
            return hr;
        }
    }
    return S_OK;
}

HRESULT FilterGraph::CountRenderersLocked(int* renderers) const {
    *renderers = 0;
    for (const Member& member : m_members) {
        bool connectedInput = false, output = false;
        PinList pins;
        HRESULT hr = AllPins(member.filter.Get(), &pins);
        if (FAILED(hr))
            return hr;
        for (const platform::ComPtr<IPin>& pin : pins) {
            PIN_DIRECTION direction;
            if (SUCCEEDED(pin->QueryDirection(&direction))) {
                if (direction == PINDIR_OUTPUT) {
                    output = true;
                } else {
                    platform::ComPtr<IPin> peer;
                    if (pin->ConnectedTo(peer.Put()) == S_OK && peer)
                        connectedInput = true;
                }
            }
        }
        if (connectedInput && !output)
            ++*renderers;
    }
    return S_OK;
}

void FilterGraph::ChooseClockLocked(const std::vector<IBaseFilter*>& order) {
    platform::ComPtr<IReferenceClock> chosen;
    for (IBaseFilter* filter : order) {
        if (SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, chosen.PutVoid())) && chosen)
            break;
        chosen.Reset();
    }
    if (!chosen && FAILED(SystemClock::Create(chosen.Put())))
        chosen.Reset();
    m_clock = std::move(chosen);
    for (const Member& member : m_members)
        member.filter->SetSyncSource(m_clock.Get());
}

STDMETHODIMP FilterGraph::Run() {
    platform::MutexLock lock(m_lock);
    if (m_state == State_Running)
        return S_OK;
    if (m_state == State_Stopped) {
        HRESULT hr = PauseLocked();
        if (FAILED(hr))
            return hr;
    }
    REFERENCE_TIME now = 0;
    if (m_clock)
        m_clock->GetTime(&now);
    m_tStart = now - m_pausedAt;
    std::vector<IBaseFilter*> order;
    HRESULT listed = DownstreamFirstLocked(&order);
    if (FAILED(listed)) {
        StopLocked();
        return listed;
    }
    for (IBaseFilter* filter : order) {
        HRESULT hr = filter->Run(m_tStart);
        if (FAILED(hr)) {
            SONAVEL_TRACE("graph", "a filter refused to run: 0x%08X", static_cast<unsigned>(hr));
            StopLocked();
            return hr;
        }
    }
    m_state = State_Running;
    SONAVEL_TRACE("graph", "running");
    return S_OK;
}

STDMETHODIMP FilterGraph::Pause() {
    platform::MutexLock lock(m_lock);
    return PauseLocked();
}

HRESULT FilterGraph::PauseLocked() {
    if (m_state == State_Paused)
        return S_OK;
    // Nothing is paused unless every filter's place in the graph is known: a filter paused
    // before the one downstream of it would push into a stopped filter.
    std::vector<IBaseFilter*> order;
    HRESULT hr = DownstreamFirstLocked(&order);
    if (FAILED(hr))
        return hr;
    if (m_state == State_Stopped) {
        int renderers = 0;
        hr = CountRenderersLocked(&renderers);
        if (FAILED(hr))
            return hr;
        ChooseClockLocked(order);
        m_pausedAt = 0;
        hr = m_events.BeginPlayback(renderers);
        if (FAILED(hr))
            return hr;
    } else if (m_clock) {
        REFERENCE_TIME now = 0;
        m_clock->GetTime(&now);
        m_pausedAt = now - m_tStart;
    }
    for (IBaseFilter* filter : order) {
        hr = filter->Pause();
        if (FAILED(hr)) {
            SONAVEL_TRACE("graph", "a filter refused to pause: 0x%08X", static_cast<unsigned>(hr));
            m_state = State_Paused;
            StopLocked();
            return hr;
        }
    }
    m_state = State_Paused;
    SONAVEL_TRACE("graph", "paused");
    return S_OK;
}

STDMETHODIMP FilterGraph::Stop() {
    platform::MutexLock lock(m_lock);
    return StopLocked();
}

HRESULT FilterGraph::StopLocked() {
    m_events.EndPlayback();
    if (m_state == State_Stopped)
        return S_OK;
    HRESULT result = S_OK;
    // Every filter is stopped, in the graph's order when it can be listed, else as added.
    std::vector<IBaseFilter*> order;
    if (FAILED(DownstreamFirstLocked(&order))) {
        order.clear();
        for (const Member& member : m_members)
            order.push_back(member.filter.Get());
    }
    for (IBaseFilter* filter : order) {
        HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    m_state = State_Stopped;
    SONAVEL_TRACE("graph", "stopped");
    return result;
}

STDMETHODIMP FilterGraph::GetState(LONG, OAFilterState* pfs) {
    if (pfs == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    *pfs = m_state;
    return S_OK;
}

STDMETHODIMP FilterGraph::RenderFile(BSTR) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::get_FilterCollection(IDispatch** ppUnk) {
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
    if (ppUnk != nullptr)
        *ppUnk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::StopWhenReady() {
    platform::MutexLock lock(m_lock);
    HRESULT hr = PauseLocked();
    HRESULT stopped = StopLocked();
    return FAILED(hr) ? hr : stopped;
}

// IMediaEventEx

STDMETHODIMP FilterGraph::GetEventHandle(OAEVENT* hEvent) {
    return m_events.GetEventHandle(hEvent);
}

STDMETHODIMP FilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                   LONG msTimeout) {
    return m_events.GetEvent(lEventCode, lParam1, lParam2, msTimeout);
}

STDMETHODIMP FilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    return m_events.WaitForCompletion(msTimeout, pEvCode);
}

STDMETHODIMP FilterGraph::CancelDefaultHandling(LONG) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::RestoreDefaultHandling(LONG) {
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    return m_events.FreeEventParams(lEvCode, lParam1, lParam2);
}

STDMETHODIMP FilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
    return m_events.SetNotifyWindow(hwnd, lMsg, lInstanceData);
}

STDMETHODIMP FilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
    return m_events.SetNotifyFlags(lNoNotifyFlags);
}

STDMETHODIMP FilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    return m_events.GetNotifyFlags(lplNoNotifyFlags);
}

STDMETHODIMP FilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    return m_events.Notify(EventCode, EventParam1, EventParam2);
}

namespace {

struct Registrar {
    Registrar() { platform::RegisterBuiltinClass(CLSID_FilterGraph, FilterGraph::Create); }
} g_registrar;

} // namespace

} // namespace platform::graph
