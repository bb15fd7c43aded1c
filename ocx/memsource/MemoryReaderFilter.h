// CMemoryReaderFilter: the reader filter the memory player puts into its graph, over its
// memory stream and offering the type of the file being played. Registering it through
// IAMovieSetup has no effect.
#pragma once

#include "memsource/StreamReaderFilter.h"

class CMemoryReaderFilter : public CStreamReaderFilter {
public:
    // The type is copied (a failed copy is not reported); the stream is not owned. A new
    // filter holds no reference: its creator takes the first. *phr is left as it was.
    CMemoryReaderFilter(CReaderStream* pStream, const AM_MEDIA_TYPE* pmt, HRESULT* phr);

    // IAMovieSetup: nothing to do, S_OK.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;
};
