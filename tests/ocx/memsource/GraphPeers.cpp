/*
 * Answers interface queries for a clock with a settable time and for a graph that remembers event
 * codes, adding a reference for each interface it hands out.
 */
#include "GraphPeers.h"

namespace memsourcetest {

STDMETHODIMP CTestClock::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IReferenceClock || riid == IID_IUnknown) {
        *ppv = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CTestClock::GetTime(REFERENCE_TIME* pTime) {
    // A failure leaves the caller's time unwritten.
    if (FAILED(timeResult))
        return timeResult;
    *pTime = now;
    return S_OK;
}

STDMETHODIMP CTestClock::AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) {
    return E_NOTIMPL;
}

STDMETHODIMP CTestClock::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) {
    return E_NOTIMPL;
}

STDMETHODIMP CTestClock::Unadvise(DWORD_PTR) {
    return E_NOTIMPL;
}

STDMETHODIMP CTestGraph::QueryInterface(REFIID riid, void** ppv) {
    // IUnknown goes through IFilterGraph, because the class has two bases and its identity must be
    // one fixed pointer.
    if (riid == IID_IFilterGraph || riid == IID_IUnknown) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else if (riid == IID_IMediaEventSink) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Both interfaces share one count.
    AddRef();
    return S_OK;
}

STDMETHODIMP CTestGraph::Notify(LONG EventCode, LONG_PTR, LONG_PTR) {
    // Only the code is kept; the two parameters are dropped.
    events.push_back(EventCode);
    return S_OK;
}

} // namespace memsourcetest
