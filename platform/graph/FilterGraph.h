// FilterGraph: the filter graph manager (CLSID_FilterGraph), one object serving IFilterGraph
// and IGraphBuilder, IMediaControl, IMediaEventEx and IMediaEventSink. It holds a reference
// on each filter it was given or made, knows filters only through their interfaces, the
// filter mapper and CoCreateInstance, connects them (intelligent connection is the
// GraphConnector's), moves them through their states together and keeps their events.
//
// Threads and locks: the application's calls (IFilterGraph, IGraphBuilder, IMediaControl)
// come from its thread and hold the graph lock, also while they call into filters. Filters'
// streaming threads call only IMediaEventSink::Notify, which takes the event queue's lock
// alone, never the graph lock, so a Stop that waits for a filter's thread cannot deadlock
// with it.
//
// State changes go to the filters downstream first (renderers before their sources). Run from
// Stopped pauses first. On leaving Stopped the graph picks its clock (the first filter, from
// the renderers up, offering IReferenceClock, else a SystemClock) and hands it to every filter
// with SetSyncSource. Run passes the reference time at which stream time 0 is due: now on a
// fresh start, and shifted by the paused time when resuming, so the stream goes on where it
// paused. Stop returns when every filter's Stop has returned (a parser's pull thread is joined
// then, so no filter thread is still in a call on the source).
//
// The last Release stops the graph, disconnects both ends of every connection, takes the
// clock from every filter, removes each (JoinFilterGraph(null, null)) and releases it.
#pragma once

#include "com/ComPtr.h"
#include "graph/Control.h"
#include "graph/EventQueue.h"
#include "graph/FilterInterfaces.h"
#include "win32/ThreadSafety.h"

#include <atomic>
#include <string>
#include <vector>

namespace platform::graph {

class GraphConnector;

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaEventSink {
public:
    // The class's creation function (the built-in class of CLSID_FilterGraph).
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IFilterGraph. AddFilter: E_POINTER; a name in use is made unique with " 0001", … and
    // VFW_S_DUPLICATE_NAME; a null name gets a made-up unique one; the filter's
    // JoinFilterGraph failure is returned and the filter not kept. RemoveFilter stops the
    // filter, disconnects its pins at both ends, and leaves it (JoinFilterGraph(null, null));
    // VFW_E_NOT_FOUND. ConnectDirect and Disconnect: VFW_E_NOT_STOPPED unless stopped.
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    // Disconnects both ends and connects them again with the same type, at once.
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    // IGraphBuilder. Connect and Render: see GraphConnector. RenderFile and AddSourceFilter:
    // E_NOTIMPL (the graph takes its sources from the application).
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override;
    STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;

    // IDispatch of IMediaControl and IMediaEventEx: no type information (E_NOTIMPL).
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override;

    // IMediaControl. A filter's failure stops the graph again and is returned.
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
    STDMETHODIMP StopWhenReady() override;

    // IMediaEvent and IMediaEventEx: the EventQueue's. CancelDefaultHandling and
    // RestoreDefaultHandling: E_NOTIMPL (the graph's handling of EC_COMPLETE is fixed).
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                          LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

    // IMediaEventSink, from any filter thread.
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

private:
    friend class GraphConnector;
    struct Member {
        platform::ComPtr<IBaseFilter> filter;
        std::u16string name;
    };

    FilterGraph();
    ~FilterGraph();

    // For the connector, which runs only inside the graph's locked calls.
    void AssertLocked() ASSERT_CAPABILITY(m_lock) {}
    HRESULT AddFilterLocked(IBaseFilter* filter, LPCWSTR name) REQUIRES(m_lock);
    HRESULT RemoveFilterLocked(IBaseFilter* filter) REQUIRES(m_lock);
    HRESULT ConnectDirectLocked(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) REQUIRES(m_lock);
    bool ContainsLocked(IBaseFilter* filter) const REQUIRES(m_lock);
    bool NameInUseLocked(const std::u16string& name) const REQUIRES(m_lock);
    // The members, downstream first; a filter's pins that cannot be listed fail the walk
    // (E_OUTOFMEMORY), leaving *order empty.
    HRESULT DownstreamFirstLocked(std::vector<IBaseFilter*>* order) const REQUIRES(m_lock);
    // The members with a connected input and no output.
    HRESULT CountRenderersLocked(int* renderers) const REQUIRES(m_lock);
    // The first filter of `order` that is a clock, else a system clock, for every member.
    void ChooseClockLocked(const std::vector<IBaseFilter*>& order) REQUIRES(m_lock);
    HRESULT PauseLocked() REQUIRES(m_lock);
    HRESULT StopLocked() REQUIRES(m_lock);
    void TearDown();

    std::atomic<ULONG> m_refs{1};
    EventQueue m_events;
    std::atomic<bool> m_abort{false};

    platform::Mutex m_lock;
    // guarded by m_lock
    std::vector<Member> m_members GUARDED_BY(m_lock);
    FILTER_STATE m_state GUARDED_BY(m_lock) = State_Stopped;
    platform::ComPtr<IReferenceClock> m_clock GUARDED_BY(m_lock);
    REFERENCE_TIME m_tStart GUARDED_BY(m_lock) = 0;        // of the last Run
    REFERENCE_TIME m_pausedAt GUARDED_BY(m_lock) = 0;      // stream time when paused
    unsigned m_nameSerial GUARDED_BY(m_lock) = 0;
};

} // namespace platform::graph
