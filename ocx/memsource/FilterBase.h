// CFilterBase: the base of the program's media filters. It implements IBaseFilter (whose table
// also serves IMediaFilter and IPersist) and IAMovieSetup: the run state with the walk over the
// pins that goes with each change, the reference clock and stream start, membership in a graph
// and the name given there, the class id, and registration through the filter mapper. The
// derived filter owns the state lock, which it shares with its pins, and provides the pins
// through CountPins and PinAt.
#pragma once

#include "graph/FilterInterfaces.h"
#include "graph/FilterMapper.h"
#include "memsource/ComObjectBase.h"
#include "memsource/ForwardingInterface.h"
#include "memsource/Lock.h"

class CPinBase;

class CFilterBase : public CComObjectBase,
                    public CForwardingInterface<IBaseFilter, CFilterBase>,
                    public CForwardingInterface<IAMovieSetup, CFilterBase> {
public:
    // pStateLock belongs to the derived filter and outlives this object.
    CFilterBase(IUnknown* pOuter, CLock* pStateLock, REFCLSID clsid);
    ~CFilterBase() override;

    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup, then IUnknown.
    HRESULT InnerQueryInterface(REFIID riid, void** ppv) override;

    // The clock's time less the last Run's start; VFW_E_NO_CLOCK without a clock. No lock.
    virtual HRESULT CurrentStreamTime(REFERENCE_TIME& rt);
    // Version of the pin set; pin enumerators compare their snapshot with it.
    virtual int GetPinListVersion();
    virtual int CountPins() = 0;
    // Pin n, not AddRef'd, or null when there is none.
    virtual CPinBase* PinAt(int n) = 0;
    // Registration data for IAMovieSetup; null (the default) when the filter has none.
    virtual const AMOVIESETUP_FILTER* SetupDescription();

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;
    // IAMovieSetup: (un)registers SetupDescription() through the platform's filter mapper.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    IBaseFilter* BaseFilter() { return this; }
    CLock* StateLock() const { return m_pStateLock; }
    // Whether the filter is stopped; callers hold the state lock. Not checked: the pins ask
    // under their own pointer to the same lock, which the analysis cannot tie to the filter's.
    bool IsStopped() const NO_THREAD_SAFETY_ANALYSIS { return m_eState == State_Stopped; }

protected:
    // guarded by *m_pStateLock
    FILTER_STATE m_eState GUARDED_BY(m_pStateLock);
    IReferenceClock* m_pRefClock;
    REFERENCE_TIME m_rtStreamStart;
    const CLSID m_clsidFilter;
    CLock* const m_pStateLock;
    // guarded by *m_pStateLock
    LPWSTR m_pwszFilterName GUARDED_BY(m_pStateLock);
    IFilterGraph* m_pFilterGraph;
    IMediaEventSink* m_pEventSink;
    // Changed by a derived filter whose pin set changes.
    int m_nPinListVersion;
};

// Writes (bRegister TRUE) or removes the registration a setup description gives: the filter
// is always unregistered first, then the filter, each pin and each pin type are registered in
// order until the first failure. S_FALSE for a null description; a "not found" answer of the
// mapper counts as S_OK.
HRESULT ApplySetupToMapper(const AMOVIESETUP_FILTER* pSetup, IFilterMapper* pMapper,
                           BOOL bRegister);
