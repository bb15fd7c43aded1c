// CReadWorker: the engine behind a reader filter's IAsyncReader. It queues reads of a
// CReaderStream, runs them strictly first in, first out on one thread of its own (started by
// the first queued read, ended by the destructor), and hands them back through WaitForNext;
// it serves synchronous reads on the caller's thread and implements flushing. Contexts are
// opaque media samples, touched only to mark a discontinuity the stream reports.
//
// Every operation may be called from any thread, except that BeginFlush has a single waiter:
// two threads must not flush at once. The queue lock is never held while the stream is called
// or while a thread waits; the stream's own lock serialises its reads.
//
// Posting a finished request cannot fail: when the finished list has no node to give, the
// request joins a chain linked through the requests themselves, which WaitForNext empties
// after the list, so the hand-back order is kept and no request is ever lost.
#pragma once

#include "graph/SampleInterfaces.h"
#include "memsource/Lock.h"
#include "memsource/PointerList.h"
#include "memsource/ReadRequest.h"
#include "memsource/SyncEvent.h"
#include "playback/ReaderStream.h"

class CReadWorker {
public:
    // The stream is not owned and must stay valid while a read can run; the destructor does
    // not call it. No thread is started here.
    explicit CReadWorker(CReaderStream* pSource);
    // Flushes, stops the thread and frees every request not handed back, leaving their
    // contexts alone.
    ~CReadWorker();
    CReadWorker(const CReadWorker&) = delete;
    CReadWorker& operator=(const CReadWorker&) = delete;

    // Queues a read of lLength bytes at llPosition into pBuffer (which stays the caller's).
    // bAligned: position, length and buffer must keep the stream's alignment
    // (VFW_E_BADALIGN). E_INVALIDARG for a negative position or length, VFW_E_WRONG_STATE
    // while flushing, E_OUTOFMEMORY, or the thread's creation failure; nothing is queued then.
    HRESULT Request(LONGLONG llPosition, LONG lLength, BOOL bAligned, BYTE* pBuffer,
                    IMediaSample* pContext, DWORD_PTR dwUser);
    // Hands back the oldest finished request with its context, user value and byte count:
    // S_OK (also for a read cut short at the stream's end), E_FAIL for any other short read
    // or a position outside the stream, VFW_E_TIMEOUT for one flushed before it ran, or the
    // stream's failure. VFW_E_TIMEOUT with a null context when nothing finished in time;
    // VFW_E_WRONG_STATE at once when a flush has settled and nothing is left.
    HRESULT WaitForNext(DWORD dwTimeout, IMediaSample** ppContext, DWORD_PTR* pdwUser,
                        LONG* plBytes);
    // Reads at once on the caller's thread, whatever the flush state: S_OK, or S_FALSE for a
    // short read or a position outside the stream. VFW_E_BADALIGN for a misaligned request.
    HRESULT SyncReadAligned(LONGLONG llPosition, LONG lLength, BYTE* pBuffer, LONG* plBytes,
                            IMediaSample* pContext);
    // As SyncReadAligned, reading unaligned when the request is misaligned.
    HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer);
    // The stream's total length; *pAvailable (may be null) the bytes readable now.
    HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable);
    HRESULT QueryAlignment(LONG* plAlignment);
    // Refuses new requests, moves the queued ones unexecuted to the finished ones and waits
    // until the executing one has finished. Afterwards WaitForNext hands back every
    // outstanding request. Always S_OK.
    HRESULT BeginFlush();
    // Accepts requests again. Always S_OK.
    HRESULT EndFlush();

private:
    HRESULT Enqueue(CReadRequest* pRequest);
    CReadRequest* TakeQueued();
    CReadRequest* TakeFinished();
    void PostFinished(CReadRequest* pRequest);
    bool HasFinished() const REQUIRES(m_queueLock);
    HRESULT EnsureThread();
    HRESULT StopThread();
    static DWORD WINAPI ThreadEntry(LPVOID pWorker);
    DWORD WorkerMain();
    void DrainQueue();
    // Whether the value is a multiple of the stream's alignment, asked anew each time.
    bool IsAligned(DWORD_PTR value);
    bool IsAlignedRequest(LONGLONG llPosition, LONG lLength, const BYTE* pBuffer);

    CReaderStream* const m_pSource;
    CLock m_queueLock;
    // guarded by m_queueLock
    BOOL m_bFlushMode GUARDED_BY(m_queueLock);
    CPointerList m_pending GUARDED_BY(m_queueLock);
    CPointerList m_finished GUARDED_BY(m_queueLock);
    // Finished requests that found no list node, oldest first; all newer than m_finished's.
    CReadRequest* m_pSpillHead GUARDED_BY(m_queueLock);
    CReadRequest* m_pSpillTail GUARDED_BY(m_queueLock);
    // Requests the thread is executing now.
    LONG m_nRunning GUARDED_BY(m_queueLock);
    // Whether BeginFlush waits for the executing requests (m_idleSignal).
    BOOL m_bFlushWaits GUARDED_BY(m_queueLock);
    // Set exactly while requests are queued.
    CSyncEvent m_pendingSignal;
    // Set while requests are finished, and held set once a flush has settled.
    CSyncEvent m_finishedSignal;
    // Set by the thread when the last executing request is posted while BeginFlush waits.
    CSyncEvent m_idleSignal;
    CSyncEvent m_quitSignal;
    HANDLE m_hWorkerThread;
};
