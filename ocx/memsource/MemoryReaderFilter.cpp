/*
 * Builds the reader filter over a stream with an optional offered type, and answers the setup
 * calls without doing anything.
 */
#include "memsource/MemoryReaderFilter.h"

CMemoryReaderFilter::CMemoryReaderFilter(CReaderStream* pStream, const AM_MEDIA_TYPE* pmt,
                                         HRESULT* phr)
    : CStreamReaderFilter(nullptr, pStream, phr) {
    if (pmt != nullptr)
        m_mtOffered.Assign(*pmt);
}

STDMETHODIMP CMemoryReaderFilter::Register() {
    return S_OK;
}

STDMETHODIMP CMemoryReaderFilter::Unregister() {
    return S_OK;
}
