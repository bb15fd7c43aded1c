/*
 * Drives a filter's pins through stop, pause and run, and keeps what the graph gives the filter: a
 * clock, a start time, a name and a way to send events. State changes take the shared state lock,
 * walk CountPins and PinAt, pass over null or unconnected pins, and then record the new state. A
 * stopped filter reaches running by way of Pause, so pins are activated before they are told to
 * run. The clock is held by a counted reference, while the graph and its event sink are not.
 * Registration is separate from all this: it turns the derived filter's setup description into
 * calls on a filter mapper created for that one pass.
 */
#include "memsource/FilterBase.h"

#include "com/Alloc.h"
#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "graph/VfwErrors.h"
#include "memsource/LockGuard.h"
#include "memsource/PinBase.h"
#include "memsource/PinEnumerator.h"
#include "memsource/WideString.h"

#include <cstring>

namespace {
// The mapper's answer for a registration that is not there.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Lets a removal succeed when there was nothing to remove; other results, failures included, pass
// through unchanged.
HRESULT NotFoundIsSuccess(HRESULT hr) {
    return hr == kNotFound ? S_OK : hr;
}

// Runs one registration pass through a new filter mapper in an apartment of its own. Returns
// the mapper's creation failure or the pass's result.
HRESULT WithFilterMapper(const AMOVIESETUP_FILTER* pSetup, BOOL bRegister) {
    // A failure here does not end the pass. RPC_E_CHANGED_MODE, for instance, means the thread
    // already has an apartment of another kind, in which the mapper can still be created.
    HRESULT hrInit = CoInitialize(nullptr);
    IFilterMapper* pMapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper, reinterpret_cast<void**>(&pMapper));
    if (SUCCEEDED(hr)) {
        hr = ApplySetupToMapper(pSetup, pMapper, bRegister);
        pMapper->Release();
    }
    // Comes after the mapper's Release, so that its server can be among the libraries no longer in
    // use, and before COM is shut down for this thread.
    CoFreeUnusedLibraries();
    // Only a successful initialisation is balanced: uninitialising after a refused one would
    // take the caller's own apartment away.
    if (SUCCEEDED(hrInit))
        CoUninitialize();
    return hr;
}
} // namespace

CFilterBase::CFilterBase(IUnknown* pOuter, CLock* pStateLock, REFCLSID clsid)
    : CComObjectBase(pOuter), m_eState(State_Stopped), m_pRefClock(nullptr), m_rtStreamStart(0),
      m_clsidFilter(clsid), m_pStateLock(pStateLock), m_pwszFilterName(nullptr),
      m_pFilterGraph(nullptr), m_pEventSink(nullptr), m_nPinListVersion(1) {}

// m_pFilterGraph and m_pEventSink are left alone because JoinFilterGraph stores them without a
// reference; releasing them here would take away one that belongs to someone else.
CFilterBase::~CFilterBase() {
    delete[] m_pwszFilterName;
    if (m_pRefClock != nullptr)
        m_pRefClock->Release();
}

HRESULT CFilterBase::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    // One pointer answers all three because IBaseFilter derives from IMediaFilter, which derives
    // from IPersist. IAMovieSetup is a separate base and needs its own cast.
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return ReturnInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return ReturnInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CComObjectBase::InnerQueryInterface(riid, ppv);
}

HRESULT CFilterBase::CurrentStreamTime(REFERENCE_TIME& rt) {
    if (m_pRefClock == nullptr)
        return VFW_E_NO_CLOCK;
    HRESULT hr = m_pRefClock->GetTime(&rt);
    if (FAILED(hr))
        return hr;
    // Units are 100 ns: a clock at 50,000,000 with a start of 30,000,000 gives 20,000,000, or 2
    // seconds into the stream. The result is negative while the start still lies ahead.
    rt -= m_rtStreamStart;
    return S_OK;
}

int CFilterBase::GetPinListVersion() {
    return m_nPinListVersion;
}

const AMOVIESETUP_FILTER* CFilterBase::SetupDescription() {
    return nullptr;
}

STDMETHODIMP CFilterBase::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr)
        return E_POINTER;
    *pClassID = m_clsidFilter;
    return S_OK;
}

// Unlike Pause and Run, the walk goes on after a pin fails, so that one bad pin does not keep the
// rest active. The filter ends up stopped in any case, and the first failure is what the caller
// sees.
STDMETHODIMP CFilterBase::Stop() {
    CLockGuard guard(m_pStateLock);
    HRESULT hrFirstFailure = S_OK;
    if (m_eState != State_Stopped) {
        int count = CountPins();
        for (int n = 0; n < count; ++n) {
            CPinBase* pPin = PinAt(n);
            if (pPin == nullptr || !pPin->IsConnected())
                continue;
            HRESULT hr = pPin->OnDeactivate();
            if (FAILED(hr) && SUCCEEDED(hrFirstFailure))
                hrFirstFailure = hr;
        }
    }
    m_eState = State_Stopped;
    return hrFirstFailure;
}

STDMETHODIMP CFilterBase::Pause() {
    CLockGuard guard(m_pStateLock);
    // Pins are activated only when coming from stopped. Going from running to paused changes the
    // recorded state and calls no pin.
    if (m_eState == State_Stopped) {
        int count = CountPins();
        for (int n = 0; n < count; ++n) {
            CPinBase* pPin = PinAt(n);
            if (pPin == nullptr || !pPin->IsConnected())
                continue;
            HRESULT hr = pPin->OnActivate();
            if (FAILED(hr))
                return hr;
        }
    }
    m_eState = State_Paused;
    return S_OK;
}

STDMETHODIMP CFilterBase::Run(REFERENCE_TIME tStart) {
    CLockGuard guard(m_pStateLock);
    // Stored before the pins are called, so a pin that asks for the stream time in OnRun gets it
    // relative to the new start.
    m_rtStreamStart = tStart;
    if (m_eState == State_Stopped) {
        // Pause takes the state lock again while it is held here, so the lock must allow its
        // owning thread to enter twice. The call is virtual, so a derived filter's own Pause is
        // used.
        HRESULT hr = static_cast<IBaseFilter*>(this)->Pause();
        if (FAILED(hr))
            return hr;
    }
    // A Run on a filter already running only replaces the start time; the pins get no second
    // OnRun.
    if (m_eState != State_Running) {
        int count = CountPins();
        for (int n = 0; n < count; ++n) {
            CPinBase* pPin = PinAt(n);
            if (pPin == nullptr || !pPin->IsConnected())
                continue;
            HRESULT hr = pPin->OnRun(tStart);
            if (FAILED(hr))
                return hr;
        }
    }
    m_eState = State_Running;
    return S_OK;
}

STDMETHODIMP CFilterBase::GetState(DWORD, FILTER_STATE* State) {
    if (State == nullptr)
        return E_POINTER;
    *State = m_eState;
    return S_OK;
}

STDMETHODIMP CFilterBase::SetSyncSource(IReferenceClock* pClock) {
    CLockGuard guard(m_pStateLock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it in between.
    if (pClock != nullptr)
        pClock->AddRef();
    if (m_pRefClock != nullptr)
        m_pRefClock->Release();
    m_pRefClock = pClock;
    return S_OK;
}

STDMETHODIMP CFilterBase::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr)
        return E_POINTER;
    // Having no clock is not an error: the caller gets a null pointer and S_OK. Otherwise it
    // receives a reference of its own to release.
    CLockGuard guard(m_pStateLock);
    *pClock = m_pRefClock;
    if (m_pRefClock != nullptr)
        m_pRefClock->AddRef();
    return S_OK;
}

STDMETHODIMP CFilterBase::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = new (platform::nothrow) CPinEnumerator(this);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CFilterBase::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (ppPin == nullptr)
        return E_POINTER;
    if (Id == nullptr) {
        *ppPin = nullptr;
        return E_POINTER;
    }
    CLockGuard guard(m_pStateLock);
    int count = CountPins();
    for (int n = 0; n < count; ++n) {
        // The first pin whose name matches wins. PinAt adds no reference, so one is added for the
        // caller.
        CPinBase* pPin = PinAt(n);
        if (pPin != nullptr && CompareWideStrings(pPin->Name(), Id) == 0) {
            *ppPin = pPin->AsPin();
            (*ppPin)->AddRef();
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CFilterBase::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == nullptr)
        return E_POINTER;
    if (m_pwszFilterName != nullptr)
        CopyWideString(pInfo->achName, m_pwszFilterName, MAX_FILTER_NAME);
    else
        pInfo->achName[0] = 0;
    // The caller must release this pointer when it is not null, even though the filter itself
    // holds the graph uncounted.
    pInfo->pGraph = m_pFilterGraph;
    if (m_pFilterGraph != nullptr)
        m_pFilterGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CFilterBase::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CLockGuard guard(m_pStateLock);
    // A null graph means the filter is leaving: both back pointers end up null, so neither
    // outlives the graph's membership.
    m_pFilterGraph = pGraph;
    m_pEventSink = nullptr;
    if (pGraph != nullptr) {
        IMediaEventSink* pSink = nullptr;
        if (SUCCEEDED(
                pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink)))) {
            // The graph owns the filter; a counted pointer back would form a cycle.
            m_pEventSink = pSink;
            pSink->Release();
        }
    }
    delete[] m_pwszFilterName;
    m_pwszFilterName = nullptr;
    if (pName != nullptr) {
        int length = WideStringLength(pName);
        // The extra element is for the terminator, which the copy includes: a name of 6 characters
        // takes 7. If the allocation fails the filter has no name, and QueryFilterInfo reports an
        // empty one.
        m_pwszFilterName = new (platform::nothrow) WCHAR[length + 1];
        if (m_pwszFilterName != nullptr)
            std::memcpy(m_pwszFilterName, pName, (length + 1) * sizeof(WCHAR));
    }
    return S_OK;
}

STDMETHODIMP CFilterBase::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

STDMETHODIMP CFilterBase::Register() {
    const AMOVIESETUP_FILTER* pSetup = SetupDescription();
    if (pSetup == nullptr)
        return S_FALSE;
    WithFilterMapper(pSetup, TRUE);
    return S_OK;
}

STDMETHODIMP CFilterBase::Unregister() {
    const AMOVIESETUP_FILTER* pSetup = SetupDescription();
    if (pSetup == nullptr)
        return S_FALSE;
    return NotFoundIsSuccess(WithFilterMapper(pSetup, FALSE));
}

HRESULT ApplySetupToMapper(const AMOVIESETUP_FILTER* pSetup, IFilterMapper* pMapper,
                           BOOL bRegister) {
    if (pSetup == nullptr)
        return S_FALSE;
    const CLSID& clsid = *pSetup->clsID;
    // This result counts only for a removal. When registering it is overwritten, so a filter that
    // was not registered before does not stop the pass.
    HRESULT hr = pMapper->UnregisterFilter(clsid);
    if (bRegister) {
        hr = pMapper->RegisterFilter(clsid, pSetup->strName, pSetup->dwMerit);
        if (FAILED(hr))
            return NotFoundIsSuccess(hr);
        // Two pins with three types each lead to 2 RegisterPin and 6 RegisterPinType calls. Types
        // are filed under the filter's class id and the pin's name, so each pin goes in before its
        // types.
        for (UINT p = 0; p < pSetup->nPins; ++p) {
            const AMOVIESETUP_PIN& pin = pSetup->lpPin[p];
            // The mapper takes a class id, not a pointer, so a pin that names no particular filter
            // is given GUID_NULL.
            const CLSID& connectsTo =
                pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL;
            hr = pMapper->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                                      pin.bMany, connectsTo, pin.strConnectsToPin);
            if (FAILED(hr))
                return NotFoundIsSuccess(hr);
            for (UINT t = 0; t < pin.nMediaTypes; ++t) {
                const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
                hr = pMapper->RegisterPinType(clsid, pin.strName, *type.clsMajorType,
                                              *type.clsMinorType);
                if (FAILED(hr))
                    return NotFoundIsSuccess(hr);
            }
        }
    }
    return NotFoundIsSuccess(hr);
}
