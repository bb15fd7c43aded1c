// The filter interfaces of the media graph, with their published identifiers and methods in
// their published order: filters (IBaseFilter with IMediaFilter and IPersist), pins and their
// enumerators, the reference clock, quality control, the graph as filters see it, and the
// registration interface of a filter (IAMovieSetup) with its setup description structures.
#pragma once

#include "hosting/ObjIdl.h"
#include "graph/MediaTypes.h"

// The family shares everything but the first 32 bits, so one number is enough to name a member:
// 0x56A86891 gives {56A86891-0AD4-11CE-B03A-0020AF0BA770}. FilterMapper.h uses the macro for its
// own identifiers too.
#define SONAVEL_DEFINE_GRAPH_IID(name, l)                                                          \
    SONAVEL_DEFINE_GUID(name, l, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70)

SONAVEL_DEFINE_GRAPH_IID(IID_IPin, 0x56A86891);
SONAVEL_DEFINE_GRAPH_IID(IID_IEnumPins, 0x56A86892);
SONAVEL_DEFINE_GRAPH_IID(IID_IEnumFilters, 0x56A86893);
SONAVEL_DEFINE_GRAPH_IID(IID_IBaseFilter, 0x56A86895);
SONAVEL_DEFINE_GRAPH_IID(IID_IReferenceClock, 0x56A86897);
SONAVEL_DEFINE_GRAPH_IID(IID_IMediaFilter, 0x56A86899);
SONAVEL_DEFINE_GRAPH_IID(IID_IFilterGraph, 0x56A8689F);
SONAVEL_DEFINE_GRAPH_IID(IID_IMediaEventSink, 0x56A868A2);
SONAVEL_DEFINE_GRAPH_IID(IID_IQualityControl, 0x56A868A5);
SONAVEL_DEFINE_GRAPH_IID(IID_IGraphBuilder, 0x56A868A9);
// This identifier and the next have a different tail from the family above, so they are spelled
// out in full.
SONAVEL_DEFINE_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00,
                    0x55, 0x59, 0x5A);
SONAVEL_DEFINE_GUID(IID_IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F,
                    0x6C, 0xEF, 0x20);

// The interfaces refer to each other in a circle (a filter hands out IEnumPins, which hands out
// IPin, whose PIN_INFO points back to the filter), so the names must exist before the definitions.
struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IReferenceClock;

// Both sizes count the terminating null, so a name has at most 127 characters. They are part of
// the binary layout: in FILTER_INFO, pGraph comes after the array and would move with it.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// The filter mapper stores these numbers in the registry as a pin's "Direction", so they must not
// change.
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

typedef struct _FilterInfo {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph; // counted: the receiver releases it
} FILTER_INFO;

typedef struct _PinInfo {
    IBaseFilter* pFilter; // counted: the receiver releases it
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

// Clock handles are event and semaphore handles passed as pointer-sized values.
typedef DWORD_PTR HEVENT;
typedef DWORD_PTR HSEMAPHORE;

typedef enum { Famine = 0, Flood = 1 } QualityMessageType;

// Notify takes this structure by value, so its size and field order belong to the calling
// convention of that method. A Proportion of 500 asks for half the data rate. Times are in units
// of 100 nanoseconds, and a positive Late means that the data arrived after its due time.
typedef struct {
    QualityMessageType Type;
    LONG Proportion; // per thousand of the rate that can be kept up
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
} Quality;

struct IReferenceClock : public IUnknown {
    STDMETHOD(GetTime)(REFERENCE_TIME* pTime) PURE;
    // A one-shot request: the event is signalled when the clock reaches baseTime + streamTime.
    // With a base of 50,000,000 and a stream time of 10,000,000 that is a clock reading of
    // 60,000,000, or 6 seconds.
    STDMETHOD(AdviseTime)
    (REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
     DWORD_PTR* pdwAdviseCookie) PURE;
    // The semaphore is released at startTime and again after each periodTime, until Unadvise is
    // given the cookie.
    STDMETHOD(AdvisePeriodic)
    (REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
     DWORD_PTR* pdwAdviseCookie) PURE;
    STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;

protected:
    // Protected and not virtual: an object goes by Release, not by delete on an interface pointer,
    // and a virtual destructor would add entries to the method table that callers index by
    // position. The other interfaces here do the same.
    ~IReferenceClock() = default;
};

struct IEnumMediaTypes : public IUnknown {
    // Each fetched type is a task-memory AM_MEDIA_TYPE the caller frees with its format block.
    STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) PURE;

protected:
    ~IEnumMediaTypes() = default;
};

struct IPin : public IUnknown {
    // Called on the output pin, which proposes a type to the other pin through ReceiveConnection.
    // A null or partly filled type leaves the choice to the pins.
    STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) PURE;
    // Ends this pin's side of the connection; the peer needs its own call.
    STDMETHOD(Disconnect)() PURE;
    STDMETHOD(ConnectedTo)(IPin** pPin) PURE;
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) PURE;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) PURE;
    // The string is task memory that the caller frees. IBaseFilter::FindPin takes the same
    // identifier to get back to the pin.
    STDMETHOD(QueryId)(LPWSTR* Id) PURE;
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) PURE;
    STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) PURE;
    STDMETHOD(EndOfStream)() PURE;
    // BeginFlush and EndFlush come as a pair and travel downstream; between them the pin turns
    // samples away.
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
    STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;

protected:
    ~IPin() = default;
};

struct IEnumPins : public IUnknown {
    // Each pin returned carries a reference that the caller releases.
    STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cPins) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPins** ppEnum) PURE;

protected:
    ~IEnumPins() = default;
};

struct IMediaFilter : public IPersist {
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    // tStart is the clock time that matches stream time zero: a sample stamped 2,000,000 is due at
    // tStart + 2,000,000.
    STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
    // The wait is there because a change of state may still be completing after Pause or Run has
    // returned.
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) PURE;
    // A null clock makes the filter run without synchronisation.
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** pClock) PURE;

protected:
    ~IMediaFilter() = default;
};

struct IBaseFilter : public IMediaFilter {
    // Follows three IUnknown methods, one of IPersist and six of IMediaFilter, so it is entry 10
    // of the table, counting from 0.
    STDMETHOD(EnumPins)(IEnumPins** ppEnum) PURE;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) PURE;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) PURE;
    // A null pGraph tells the filter that it is leaving. The filter keeps the pointer without a
    // reference, because the graph already holds the filter and the two would keep each other
    // alive.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) PURE;
    STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) PURE;

protected:
    ~IBaseFilter() = default;
};

struct IEnumFilters : public IUnknown {
    STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cFilters) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFilters** ppEnum) PURE;

protected:
    ~IEnumFilters() = default;
};

struct IFilterGraph : public IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) PURE;
    // Joins exactly these two pins, whereas IGraphBuilder::Connect may put other filters between
    // them.
    STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Reconnect)(IPin* ppin) PURE;
    STDMETHOD(Disconnect)(IPin* ppin) PURE;
    STDMETHOD(SetDefaultSyncSource)() PURE;

protected:
    ~IFilterGraph() = default;
};

struct IGraphBuilder : public IFilterGraph {
    STDMETHOD(Connect)(IPin* ppinOut, IPin* ppinIn) PURE;
    STDMETHOD(Render)(IPin* ppinOut) PURE;
    STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) PURE;
    STDMETHOD(AddSourceFilter)
    (LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) PURE;
    STDMETHOD(SetLogFile)(DWORD_PTR hFile) PURE;
    STDMETHOD(Abort)() PURE;
    STDMETHOD(ShouldOperationContinue)() PURE;

protected:
    ~IGraphBuilder() = default;
};

// Filters report events to their graph through this interface of the graph.
struct IMediaEventSink : public IUnknown {
    STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;

protected:
    ~IMediaEventSink() = default;
};

struct IQualityControl : public IUnknown {
    STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) PURE;
    STDMETHOD(SetSink)(IQualityControl* piqc) PURE;

protected:
    ~IQualityControl() = default;
};

// A filter that can write its own registration through the filter mapper.
struct IAMovieSetup : public IUnknown {
    STDMETHOD(Register)() PURE;
    STDMETHOD(Unregister)() PURE;

protected:
    ~IAMovieSetup() = default;
};

// Setup description of a filter: what IAMovieSetup::Register hands to the filter mapper.
typedef struct _AMOVIESETUP_MEDIATYPE {
    // A null pointer in either field stands for any type; the mapper turns it into GUID_NULL for
    // built-in filters.
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
} AMOVIESETUP_MEDIATYPE, REGPINTYPES;

typedef struct _AMOVIESETUP_PIN {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    LPCWSTR strConnectsToPin;
    // The length of the lpMediaType array. With 0 the mapper does not read the pointer.
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
} AMOVIESETUP_PIN, REGFILTERPINS;

// RegisterBuiltinFilter keeps a pointer to this structure and dereferences clsID without a check,
// so a built-in filter needs a class identifier here and data that outlive the registration.
typedef struct _AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCWSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER;
