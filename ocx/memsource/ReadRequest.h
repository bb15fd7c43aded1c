// CReadRequest: one read of a CReaderStream into a caller's buffer, with the caller's context
// and user value carried through to whoever collects the outcome. Queued requests are heap
// objects owned by their CReadWorker; synchronous ones live on the caller's stack.
#pragma once

#include "graph/SampleInterfaces.h"
#include "playback/ReaderStream.h"

class CReadRequest {
public:
    CReadRequest();
    CReadRequest(const CReadRequest&) = delete;
    CReadRequest& operator=(const CReadRequest&) = delete;

    // Stores every field; the outcome is VFW_E_TIMEOUT until Execute has run. Always S_OK.
    HRESULT Prepare(CReaderStream* pSource, LONGLONG llStart, BOOL bMustAlign, LONG lBytes,
                    BYTE* pbTarget, IMediaSample* pTag, DWORD_PTR dwCookie);
    // Positions the stream and reads, holding the stream's lock around both. S_OK for a full
    // read, S_FALSE for a short one (m_lBytes then holds what was read) or a position outside
    // the stream (m_lBytes keeps the requested length), or the stream's failure. A
    // discontinuity reported by the stream marks the tag (a media sample) when there is one.
    HRESULT Execute();

    CReaderStream* m_pSource;
    LONGLONG m_llStart;
    BOOL m_bMustAlign;
    LONG m_lBytes;
    BYTE* m_pbTarget;
    // Not counted; opaque except for the discontinuity mark.
    IMediaSample* m_pTag;
    DWORD_PTR m_dwCookie;
    HRESULT m_hrResult;
    // Link of the worker's spill chain of finished requests (see CReadWorker).
    CReadRequest* m_pNextSpilled;
};
