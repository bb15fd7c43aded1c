// Small stand-ins for the graph a filter joins and the clock it is given, counting their
// references so a test sees which pointers a filter keeps counted.
#pragma once

#include "graph/FilterInterfaces.h"

#include <vector>

namespace memsourcetest {

class CTestClock : public IReferenceClock {
public:
    virtual ~CTestClock() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override;
    STDMETHODIMP Unadvise(DWORD_PTR) override;

    LONG refs = 1;
    REFERENCE_TIME now = 0;
    HRESULT timeResult = S_OK;
};

// A graph as its filters see it: IFilterGraph with IMediaEventSink, keeping the events.
class CTestGraph : public IFilterGraph, public IMediaEventSink {
public:
    virtual ~CTestGraph() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR, LONG_PTR) override;

    LONG refs = 1;
    std::vector<LONG> events;
};

} // namespace memsourcetest
