// BaseFilter: the base of the platform's own filters (IBaseFilter with IMediaFilter and
// IPersist). It keeps the run state, the reference clock, the graph the filter joined and
// its name, hands out its pins (which it does not own: a derived filter keeps them as members
// and they count their references on the filter), and moves the pins through their states.
//
// Locks and threads: the filter lock (m_filterLock) guards the state, the graph, the name
// and every pin's connection; IMediaFilter and IBaseFilter calls come from the graph's control
// thread and hold it, and so do the pins' Connect, ReceiveConnection and Disconnect. Streaming
// threads never take it: what they read (State(), the event sink, the clock through
// GetClock/StreamTime) is readable without it. A derived filter's streaming lock, if it has
// one, is taken after the filter lock, never before.
#pragma once

#include "com/ComPtr.h"
#include "graph/FilterInterfaces.h"
#include "graph/SampleInterfaces.h"
#include "win32/ThreadSafety.h"

#include <atomic>
#include <string>

namespace platform::graph::filters {

class BasePin;

class BaseFilter : public IBaseFilter {
public:
    // A new filter holds one reference, its creator's. clsid is what GetClassID reports.
    explicit BaseFilter(REFCLSID clsid);
    virtual ~BaseFilter();
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;

    // IUnknown: IBaseFilter, IMediaFilter, IPersist, IUnknown, then QueryOtherInterface.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The last Release deletes the filter (which must be stopped and disconnected by then).
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetClassID(CLSID* pClassID) override;

    // State changes, each under the filter lock. Pause from Stopped activates every
    // connected pin, output pins first (BasePin::Active; a failure deactivates them again and
    // is returned);
    // Run(tStart) pauses first when stopped, stores tStart (the reference time at which stream
    // time 0 is due) and calls BasePin::Run; Stop deactivates every pin, output pins first
    // (BasePin::Inactive, which joins a pin's thread). A filter that overrides them calls the
    // base; one with a thread that can block inside its streaming path (a renderer waiting for
    // its due time) wakes that thread before the base's Stop, which may wait for it.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    // S_OK with the state; no transition is ever left half done.
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    // The clock is counted; null is allowed (no clock).
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // A snapshot of the pins at the time of the call.
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    // E_POINTER for a null name or out-pointer; VFW_E_NOT_FOUND.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph uncounted (the graph holds the filter), asks it for IMediaEventSink
    // (also uncounted) and copies the name; null, null leaves the graph.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // The pins, counted from 0: how many there are and the one at n (null past the end). Called
    // with the filter lock held, or from the derived filter itself.
    virtual int GetPinCount() = 0;
    virtual BasePin* GetPin(int n) = 0;

    // The state as last set; any thread.
    FILTER_STATE State() const { return m_state.load(); }
    // Tells the graph of an event through its IMediaEventSink (any thread, without the filter
    // lock); E_NOTIMPL when the filter is in no graph.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    // The clock (AddRef'd, or null) and the start time of the last Run; any thread.
    IReferenceClock* GetClock(REFERENCE_TIME* pStart = nullptr);
    // Stream time now: the clock's time less the start of the last Run. VFW_E_NO_CLOCK.
    HRESULT StreamTime(REFERENCE_TIME* pTime);

    // The pins' lock: the filter lock.
    platform::Mutex& FilterLock() RETURN_CAPABILITY(m_filterLock) { return m_filterLock; }

protected:
    // Further interfaces of a derived filter (IReferenceClock, …): S_OK with an AddRef'd
    // pointer, or E_NOINTERFACE (the default).
    virtual HRESULT QueryOtherInterface(REFIID riid, void** ppv);

    platform::Mutex m_filterLock;

private:
    const CLSID m_clsid;
    std::atomic<ULONG> m_refs{1};
    // written under m_filterLock, read anywhere
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    std::atomic<IMediaEventSink*> m_sink{nullptr}; // not counted
    // guarded by m_filterLock
    IFilterGraph* m_graph GUARDED_BY(m_filterLock) = nullptr; // not counted
    std::u16string m_name GUARDED_BY(m_filterLock);
    // guarded by m_timeLock (taken alone, never around another call)
    platform::Mutex m_timeLock;
    platform::ComPtr<IReferenceClock> m_clock GUARDED_BY(m_timeLock);
    REFERENCE_TIME m_tStart GUARDED_BY(m_timeLock) = 0;
};

} // namespace platform::graph::filters
