/*
 * Ties one worker and one pin to a stream under a shared lock. A connection starts at the pin,
 * passes through ConnectOutputPin, which derived filters can override, and returns to the pin's
 * base class.
 */
#include "memsource/StreamReaderFilter.h"

#include "memsource/ReaderFilterClassId.h"

CStreamReaderFilter::CStreamReaderFilter(IUnknown* pOuter, CReaderStream* pStream, HRESULT*)
    : CFilterBase(pOuter, &m_filterLock, CLSID_MemoryReaderFilter), m_worker(pStream),
      m_outputPin(this, &m_worker, &m_filterLock) {
    m_mtOffered.ResetToDefaults();
}

CStreamReaderFilter::~CStreamReaderFilter() = default;

int CStreamReaderFilter::CountPins() {
    return 1;
}

CPinBase* CStreamReaderFilter::PinAt(int n) {
    if (n == 0 && CountPins() > 0)
        return &m_outputPin;
    return nullptr;
}

const AMOVIESETUP_FILTER* CStreamReaderFilter::SetupDescription() {
    return nullptr;
}

HRESULT CStreamReaderFilter::ConnectOutputPin(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    // The qualified call is essential: the pin's own Connect calls this method and would recurse
    // without end.
    return m_outputPin.CPinBase::Connect(pReceivePin, pmt);
}
