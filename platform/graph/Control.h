// The application's side of a filter graph: the filter graph manager's class, and the
// automation interfaces through which a program runs the graph and collects its events, with
// their published identifiers and methods in their published order.
#pragma once

#include "com/Dispatch.h"
#include "graph/FilterInterfaces.h"

SONAVEL_DEFINE_GUID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF,
                    0x0B, 0xA7, 0x70);
SONAVEL_DEFINE_GRAPH_IID(IID_IMediaControl, 0x56A868B1);
SONAVEL_DEFINE_GRAPH_IID(IID_IMediaEvent, 0x56A868B6);
SONAVEL_DEFINE_GRAPH_IID(IID_IMediaEventEx, 0x56A868C0);

// A FILTER_STATE as automation passes it.
typedef LONG OAFilterState;
// Window and event handles as automation passes them.
typedef LONG_PTR OAHWND;
typedef LONG_PTR OAEVENT;

// SetNotifyFlags: no window messages are posted for queued events.
#define AM_MEDIAEVENT_NONOTIFY 0x01

struct IMediaControl : public IDispatch {
    STDMETHOD(Run)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(GetState)(LONG msTimeout, OAFilterState* pfs) PURE;
    STDMETHOD(RenderFile)(BSTR strFilename) PURE;
    STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch** ppUnk) PURE;
    STDMETHOD(get_FilterCollection)(IDispatch** ppUnk) PURE;
    STDMETHOD(get_RegFilterCollection)(IDispatch** ppUnk) PURE;
    STDMETHOD(StopWhenReady)() PURE;

protected:
    ~IMediaControl() = default;
};

struct IMediaEvent : public IDispatch {
    STDMETHOD(GetEventHandle)(OAEVENT* hEvent) PURE;
    // One queued event; E_ABORT when none arrives within the time-out. The parameters are
    // freed with FreeEventParams.
    STDMETHOD(GetEvent)
    (LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) PURE;
    STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* pEvCode) PURE;
    STDMETHOD(CancelDefaultHandling)(LONG lEvCode) PURE;
    STDMETHOD(RestoreDefaultHandling)(LONG lEvCode) PURE;
    STDMETHOD(FreeEventParams)(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) PURE;

protected:
    ~IMediaEvent() = default;
};

struct IMediaEventEx : public IMediaEvent {
    // Posts lMsg (with lInstanceData as its LPARAM) to the window whenever events are queued.
    STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) PURE;
    STDMETHOD(SetNotifyFlags)(LONG lNoNotifyFlags) PURE;
    STDMETHOD(GetNotifyFlags)(LONG* lplNoNotifyFlags) PURE;

protected:
    ~IMediaEventEx() = default;
};
