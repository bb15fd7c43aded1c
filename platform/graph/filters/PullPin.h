// PullPin: an input pin that pulls a byte stream from an output pin offering IAsyncReader
// (a source filter), on a thread of its own, for a parser that owns it.
//
// Connection (in ReceiveConnection, filter lock held): the pin asks the peer for IAsyncReader
// (VFW_E_NO_TRANSPORT without it), reads Length's total, and lets its client examine the
// stream (PullClient::CheckStream, which reads the first bytes with SyncRead and refuses what
// it cannot parse, so the connection fails); then it calls RequestAllocator with an allocator
// of its own as the preferred one and keeps whichever the reader gives back. The end of the
// stream is Length's total as read here; the available count is never taken for it.
//
// Streaming: Active commits the allocator and starts the thread, which keeps up to
// kRequestsInFlight Requests queued (sample times: byte offset × 10,000,000) and hands each
// finished sample to the client in order with WaitForNext. If the reader refuses Request with
// E_NOTIMPL it reads with SyncReadAligned instead. At the end of the range, or on a failure,
// the client hears EndOfPull. Inactive (on Stop) calls BeginFlush, lets the thread collect
// every outstanding request, joins it and calls EndFlush: once it returns, no thread of the
// pin is in a call on the reader, and none comes until the next Active.
#pragma once

#include "graph/filters/BasePin.h"
#include "graph/filters/StreamingThread.h"

#include <atomic>

namespace platform::graph::filters {

class PullPin;

// What a parser does for its pull pin. CheckMediaType and CheckStream run with the filter
// lock held (on the connecting thread); Deliver and EndOfPull on the pin's thread, without
// it; StreamDisconnected under the filter lock.
class PullClient {
public:
    virtual ~PullClient() = default;
    // Whether the offered stream type (MEDIATYPE_Stream, a subtype) is one to try: S_OK.
    virtual HRESULT CheckStreamType(const AM_MEDIA_TYPE& mt) = 0;
    // Examine the stream through reader->SyncRead (total bytes in all) and, when it can be
    // parsed, set the range with PullPin::SetPullRange and return S_OK; a failure
    // (VFW_E_UNSUPPORTED_STREAM, VFW_E_INVALID_FILE_FORMAT, …) refuses the connection.
    virtual HRESULT CheckStream(PullPin* pin, IAsyncReader* reader, LONGLONG total) = 0;
    // The next bytes of the range, in order: the sample's times are its byte offsets ×
    // 10,000,000 and its actual length the bytes read. S_OK to go on; S_FALSE ends the pull
    // early as a success; a failure ends it as one. The sample is the pin's: do not keep it.
    virtual HRESULT Deliver(IMediaSample* sample) = 0;
    // The pull ended: S_OK after the last byte of the range (or Deliver's S_FALSE), else the
    // failure of the reader or of Deliver. Not called when the pull was stopped.
    virtual void EndOfPull(HRESULT hr) = 0;
    // The connection went (Disconnect or a failed attempt after CheckStream).
    virtual void StreamDisconnected() {}
};

class PullPin : public BasePin, private StreamingThread {
public:
    static constexpr int kRequestsInFlight = 4;
    static constexpr LONG kDefaultRequestSize = 64 * 1024;

    PullPin(BaseFilter* filter, LPCWSTR name, PullClient* client);
    ~PullPin() override;

    // The bytes to pull, [start, stop) (cut to the stream's total), in reads of requestSize
    // bytes. Set from CheckStream or while the filter is stopped.
    void SetPullRange(LONGLONG start, LONGLONG stop, LONG requestSize = kDefaultRequestSize);
    // Length's total from the connection; 0 when unconnected.
    LONGLONG TotalLength() const { return m_total; }
    // The reader, not AddRef'd; null when unconnected. Stable while the filter runs.
    IAsyncReader* Reader() const { return m_reader; }

    // Flushing comes from the puller's own side, never from upstream: both S_OK.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT Active() override;
    HRESULT Inactive() override;

protected:
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

private:
    void ThreadMain() override;
    // One step of the asynchronous pull: queue what fits, take back one. S_OK to go on,
    // S_FALSE at the end, a failure.
    HRESULT QueueRequests(LONGLONG* next);
    HRESULT PullSynchronously(LONGLONG next);
    void CollectOutstanding();

    PullClient* const m_client;
    // written under the filter lock while stopped, read by the thread
    IAsyncReader* m_reader = nullptr;     // counted
    IMemAllocator* m_allocator = nullptr; // counted, the one the reader agreed to
    LONGLONG m_total = 0;
    LONGLONG m_start = 0;
    LONGLONG m_stop = 0;
    LONG m_requestSize = kDefaultRequestSize;
    // the thread's own, and Inactive's after the join
    int m_outstanding = 0;
    // set by Inactive, read by the thread
    std::atomic<bool> m_stopping{false};
};

} // namespace platform::graph::filters
