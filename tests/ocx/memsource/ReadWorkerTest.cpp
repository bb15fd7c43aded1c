/*
 * Tests a worker that queues reads of a stream, executes them on a thread of its own and hands
 * them back through WaitForNext, next to synchronous reads that bypass the queue. Most tests use a
 * stream that logs its reads and can hold one at a chosen position; with one read held, it is
 * known which requests are finished, executing or unstarted, so flush and destruction can be
 * checked without guessing at timing. Others arm failures of thread creation or allocation. The
 * last test drops that control and lets issuers, a flusher and a synchronous reader run against
 * each other.
 */
#include "SamplePool.h"
#include "TestStream.h"
#include "com/Alloc.h"
#include "graph/VfwErrors.h"
#include "memsource/ReadWorker.h"
#include "playback/MemoryStream.h"
#include "win32/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using memsourcetest::CTestStream;
using memsourcetest::PatternByte;
using memsourcetest::SamplePool;

namespace {

// What one WaitForNext handed back.
struct Outcome {
    HRESULT hr;
    IMediaSample* context;
    DWORD_PTR user;
    LONG bytes;
};

// The start values are ones the worker should not produce, so an output it left unwritten is
// noticed: a null context after a time-out was really stored by WaitForNext. With the default
// time-out a request that never comes back hangs the test, so a wait that may find nothing passes
// 0.
Outcome Next(CReadWorker& worker, DWORD timeout = INFINITE) {
    Outcome outcome = {E_UNEXPECTED, reinterpret_cast<IMediaSample*>(0x1), 0xBAD, -7};
    outcome.hr = worker.WaitForNext(timeout, &outcome.context, &outcome.user, &outcome.bytes);
    return outcome;
}

// A context the worker must hand back untouched (these streams report no discontinuity).
IMediaSample* Tag(size_t n) {
    // The values are not real objects: Tag(3) is 0x10030. Tag(0) is 0x10000 and not null, which
    // keeps a null context free to mean that nothing came back.
    return reinterpret_cast<IMediaSample*>(0x10000 + n * 16);
}

// Whether the buffer holds the test stream's bytes from the position on.
bool HoldsPattern(const BYTE* buffer, LONGLONG position, LONG count) {
    // The pattern depends on the stream position, so bytes read from a wrong place do not match. A
    // count of 0 holds trivially.
    for (LONG i = 0; i < count; ++i) {
        if (buffer[i] != PatternByte(position + i))
            return false;
    }
    return true;
}

// The reads that reached the stream, in the order they did. Requests that were refused, flushed
// before their start or placed beyond the end do not appear.
std::vector<LONGLONG> Positions(CTestStream& stream) {
    std::vector<LONGLONG> positions;
    for (const CTestStream::Read& read : stream.Reads())
        positions.push_back(read.position);
    return positions;
}

class ReadWorkerTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::testing::FailNoThrowAllocation(0);
        platform::testing::ClearThreadCreationFailure();
    }
};

TEST_F(ReadWorkerTest, NullOutPointersAndAnEmptyWait) {
    CTestStream stream(100);
    CReadWorker worker(&stream);
    IMediaSample* pContext = Tag(1);
    DWORD_PTR user = 0;
    LONG bytes = 0;
    BYTE buffer[8];
    EXPECT_EQ(worker.WaitForNext(0, nullptr, &user, &bytes), E_POINTER);
    EXPECT_EQ(worker.WaitForNext(0, &pContext, nullptr, &bytes), E_POINTER);
    EXPECT_EQ(worker.WaitForNext(0, &pContext, &user, nullptr), E_POINTER);
    EXPECT_EQ(pContext, Tag(1)) << "nothing is written before the pointers are tested";
    EXPECT_EQ(worker.SyncReadAligned(0, 8, buffer, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(worker.Length(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(worker.QueryAlignment(nullptr), E_POINTER);

    // An empty wait of 0 milliseconds stores a null context over the 0x1 that Next planted.
    Outcome outcome = Next(worker, 0);
    EXPECT_EQ(outcome.hr, VFW_E_TIMEOUT);
    EXPECT_EQ(outcome.context, nullptr);

    LONGLONG total = 0;
    EXPECT_EQ(worker.Length(&total, nullptr), S_OK);
    EXPECT_EQ(total, 100);
    LONG alignment = 0;
    EXPECT_EQ(worker.QueryAlignment(&alignment), S_OK);
    EXPECT_EQ(alignment, 1);
    EXPECT_TRUE(stream.Reads().empty());
}

struct EdgeCase {
    const char* name;
    LONGLONG position;
    LONG length;
    // Handed back by WaitForNext for a queued read.
    HRESULT queuedResult;
    LONG queuedBytes;
    // Returned by a synchronous read.
    HRESULT syncResult;
    LONG syncBytes;
};

// Both tests using this table read a stream of 1000 bytes. At 980 a read of 50 gets 1000 - 980 =
// 20 bytes; the queue calls that success, a synchronous read S_FALSE. Position 1000 still counts
// as the end and gives 0 bytes. Position 1001 is beyond it: the queued read fails, and both kinds
// report the requested 16 although nothing was read.
const EdgeCase kEdgeCases[] = {
    {"inside", 100, 50, S_OK, 50, S_OK, 50},
    {"ending at the end", 950, 50, S_OK, 50, S_OK, 50},
    {"cut short at the end", 980, 50, S_OK, 20, S_FALSE, 20},
    {"starting at the end", 1000, 16, S_OK, 0, S_FALSE, 0},
    {"starting beyond the end", 1001, 16, E_FAIL, 16, S_FALSE, 16},
    {"empty", 10, 0, S_OK, 0, S_OK, 0},
};

TEST_F(ReadWorkerTest, QueuedReadsAtBeforeAndBeyondTheEndComeBackInOrder) {
    std::vector<BYTE> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = PatternByte(static_cast<LONGLONG>(i));
    CMemoryStream stream(data.data(), 1000, CMemoryStream::kNoPacing);
    CReadWorker worker(&stream);
    const size_t count = sizeof(kEdgeCases) / sizeof(kEdgeCases[0]);
    std::vector<std::vector<BYTE>> buffers(count, std::vector<BYTE>(64, 0xEE));
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(worker.Request(kEdgeCases[i].position, kEdgeCases[i].length, TRUE,
                                 buffers[i].data(), Tag(i), i),
                  S_OK);
    }
    for (size_t i = 0; i < count; ++i) {
        const EdgeCase& c = kEdgeCases[i];
        SCOPED_TRACE(c.name);
        Outcome outcome = Next(worker);
        ASSERT_EQ(outcome.user, i) << "first in, first out";
        EXPECT_EQ(outcome.context, Tag(i));
        EXPECT_EQ(outcome.hr, c.queuedResult);
        EXPECT_EQ(outcome.bytes, c.queuedBytes);
        // For a failed read the byte count is the requested length, not data in the buffer, so the
        // contents are compared on success only.
        if (outcome.hr == S_OK) {
            EXPECT_TRUE(HoldsPattern(buffers[i].data(), c.position, outcome.bytes));
        }
    }
    EXPECT_EQ(Next(worker, 0).hr, VFW_E_TIMEOUT);
}

TEST_F(ReadWorkerTest, SynchronousReadsReportShortReadsAsSFalse) {
    CTestStream stream(1000);
    CReadWorker worker(&stream);
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> buffer(64, 0xEE);
        LONG bytes = -1;
        EXPECT_EQ(worker.SyncReadAligned(c.position, c.length, buffer.data(), &bytes, nullptr),
                  c.syncResult);
        EXPECT_EQ(bytes, c.syncBytes);
        // Beyond the end the count is 16 with no data behind it, which leaves nothing to compare.
        if (c.position <= 1000) {
            EXPECT_TRUE(HoldsPattern(buffer.data(), c.position, bytes));
        }
        EXPECT_EQ(worker.SyncRead(c.position, c.length, buffer.data()), c.syncResult);
    }
}

TEST_F(ReadWorkerTest, AShortReadBeforeTheEndFailsWhenQueued) {
    CTestStream stream(1000);
    // The stream gives at most 10 bytes per read. The worker does not read again for the rest, so
    // 10 of 50 bytes come back. Position 10 is not the end of the stream, which is why the queued
    // read fails here, while a cut at the end counts as success.
    stream.maxRead = 10;
    CReadWorker worker(&stream);
    BYTE buffer[50];
    ASSERT_EQ(worker.Request(0, 50, FALSE, buffer, Tag(0), 7), S_OK);
    Outcome outcome = Next(worker);
    EXPECT_EQ(outcome.hr, E_FAIL);
    EXPECT_EQ(outcome.bytes, 10);
    EXPECT_EQ(outcome.user, 7u);
    LONG bytes = 0;
    EXPECT_EQ(worker.SyncReadAligned(0, 50, buffer, &bytes, nullptr), S_FALSE);
    EXPECT_EQ(bytes, 10);
    EXPECT_EQ(worker.SyncRead(0, 50, buffer), S_FALSE);
}

TEST_F(ReadWorkerTest, AlignedRequestsMustKeepTheStreamsAlignment) {
    struct Case {
        const char* name;
        LONGLONG position;
        LONG length;
        size_t bufferOffset;
        bool aligned;
    };
    const Case cases[] = {
        {"aligned", 8, 16, 0, true},
        {"misaligned position", 6, 16, 0, false},
        {"misaligned length", 8, 6, 0, false},
        {"misaligned buffer", 8, 16, 2, false},
        // Positions are tested on their low 32 bits.
        {"aligned low bits of a far position", 0x100000008LL, 16, 0, true},
        {"misaligned low bits of a far position", 0x100000006LL, 16, 0, false},
    };
    // The storage is aligned to 16, so an offset of 2 is certain to break the stream's alignment
    // of 4, and an offset of 0 to keep it.
    alignas(16) BYTE storage[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestStream stream(1000, 4);
        CReadWorker worker(&stream);
        BYTE* pBuffer = storage + c.bufferOffset;
        LONG bytes = -1;
        HRESULT expected = c.aligned ? S_OK : VFW_E_BADALIGN;
        EXPECT_EQ(worker.Request(c.position, c.length, TRUE, pBuffer, Tag(0), 0), expected);
        // A refused request was never queued, so waiting for it without a time-out would hang.
        if (c.aligned) {
            Outcome outcome = Next(worker);
            EXPECT_EQ(outcome.hr, c.position <= 1000 ? S_OK : E_FAIL);
        }
        HRESULT syncExpected = !c.aligned ? VFW_E_BADALIGN : c.position <= 1000 ? S_OK : S_FALSE;
        EXPECT_EQ(worker.SyncReadAligned(c.position, c.length, pBuffer, &bytes, nullptr),
                  syncExpected);
        // Unaligned reads of the same request are served, unaligned.
        EXPECT_EQ(worker.Request(c.position, c.length, FALSE, pBuffer, Tag(1), 1), S_OK);
        Outcome outcome = Next(worker);
        EXPECT_EQ(outcome.hr, c.position <= 1000 ? S_OK : E_FAIL);
        EXPECT_EQ(worker.SyncRead(c.position, c.length, pBuffer),
                  c.position <= 1000 ? S_OK : S_FALSE);

        std::vector<CTestStream::Read> reads = stream.Reads();
        // One flag per read that reached the stream. In the aligned case these are the aligned
        // Request, SyncReadAligned, the unaligned Request and SyncRead; the last is TRUE because
        // SyncRead finds out by itself that position, length and buffer are aligned. In a
        // misaligned case the first two calls are refused, so only the unaligned Request and
        // SyncRead are left, both FALSE.
        std::vector<BOOL> flags;
        for (const CTestStream::Read& read : reads)
            flags.push_back(read.aligned);
        if (c.position > 1000)
            EXPECT_TRUE(reads.empty()) << "a position beyond the end is never read";
        else if (c.aligned)
            EXPECT_EQ(flags, (std::vector<BOOL>{TRUE, TRUE, FALSE, TRUE}));
        else
            EXPECT_EQ(flags, (std::vector<BOOL>{FALSE, FALSE}));
    }
}

TEST_F(ReadWorkerTest, NegativePositionsAndLengthsAreRefusedBeforeAnyRead) {
    // The pair -100 and 100 ends exactly at 0, so a test of the end position alone would let it
    // through; position and length must each be tested for their sign.
    const std::pair<LONGLONG, LONG> cases[] = {{-1, 16}, {-100, 100}, {0, -1}, {10, -16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << ", " << c.second);
        CTestStream stream(1000);
        CReadWorker worker(&stream);
        BYTE buffer[128];
        LONG bytes = -1;
        EXPECT_EQ(worker.Request(c.first, c.second, FALSE, buffer, Tag(0), 0), E_INVALIDARG);
        EXPECT_EQ(worker.SyncRead(c.first, c.second, buffer), E_INVALIDARG);
        EXPECT_EQ(worker.SyncReadAligned(c.first, c.second, buffer, &bytes, nullptr), E_INVALIDARG);
        EXPECT_EQ(Next(worker, 0).hr, VFW_E_TIMEOUT);
        EXPECT_TRUE(stream.Reads().empty());
    }
}

TEST_F(ReadWorkerTest, StreamResultsAndTheDiscontinuityMark) {
    struct Case {
        const char* name;
        HRESULT readResult;
        LONGLONG position;
        bool withSample;
        HRESULT expected;
        LONG bytes;
        bool marked;
    };
    // OLE_S_FIRST from the stream signals a discontinuity. The worker turns it into S_OK and marks
    // the sample given as context; with a null context there is nothing to mark. At 990 only 1000
    // - 990 = 10 of 32 bytes are left, and the mark is still set. A stream failure is passed on
    // unchanged with the requested length of 32.
    const Case cases[] = {
        {"discontinuity", OLE_S_FIRST, 0, true, S_OK, 32, true},
        {"discontinuity cut at the end", OLE_S_FIRST, 990, true, S_OK, 10, true},
        {"discontinuity without a sample", OLE_S_FIRST, 0, false, S_OK, 32, false},
        {"stream failure", E_ABORT, 0, true, E_ABORT, 32, false},
    };
    SamplePool pool(1, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestStream stream(1000);
        stream.readResult = c.readResult;
        CReadWorker worker(&stream);
        // A real sample is needed here, not a Tag, because the worker calls into the context to
        // set the mark. The pool holds just this one, so each pass has to release it for the next.
        IMediaSample* pSample = pool.Take();
        pSample->SetDiscontinuity(FALSE);
        IMediaSample* pContext = c.withSample ? pSample : nullptr;
        ASSERT_EQ(worker.Request(c.position, 32, FALSE, SamplePool::Buffer(pSample), pContext, 3),
                  S_OK);
        Outcome outcome = Next(worker);
        EXPECT_EQ(outcome.hr, c.expected);
        EXPECT_EQ(outcome.bytes, c.bytes);
        EXPECT_EQ(outcome.context, pContext);
        EXPECT_EQ(pSample->IsDiscontinuity(), c.marked ? S_OK : S_FALSE);

        pSample->SetDiscontinuity(FALSE);
        LONG bytes = -1;
        // A short read outranks the stream's own result: the case with 10 bytes gives S_FALSE, the
        // failure with 32 bytes keeps E_ABORT.
        HRESULT syncExpected = c.bytes < 32 ? S_FALSE : c.expected;
        EXPECT_EQ(
            worker.SyncReadAligned(c.position, 32, SamplePool::Buffer(pSample), &bytes, pContext),
            syncExpected);
        EXPECT_EQ(pSample->IsDiscontinuity(), c.marked ? S_OK : S_FALSE);
        pSample->Release();
    }
}

TEST_F(ReadWorkerTest, FlushHandsBackFinishedThenUnstartedThenTheExecutingRead) {
    CTestStream stream(1000);
    CReadWorker worker(&stream);
    std::vector<std::vector<BYTE>> buffers(6, std::vector<BYTE>(16));
    stream.HoldReadAt(100);
    const LONGLONG positions[] = {0, 100, 200, 300};
    for (size_t i = 0; i < 4; ++i)
        ASSERT_EQ(worker.Request(positions[i], 16, FALSE, buffers[i].data(), Tag(i), i), S_OK);
    // Reads run one at a time in queue order, so once the read at 100 is held, request 0 is
    // finished, 1 is executing, and 2 and 3 have not started.
    stream.WaitUntilHeld();

    std::atomic<bool> flushed{false};
    // BeginFlush does not return while a read executes, so it needs a thread of its own; on the
    // test's thread it would never get to stream.Release().
    std::thread flusher([&] {
        EXPECT_EQ(worker.BeginFlush(), S_OK);
        flushed = true;
    });
    Outcome finished = Next(worker);
    EXPECT_EQ(finished.hr, S_OK);
    EXPECT_EQ(finished.user, 0u);
    EXPECT_TRUE(HoldsPattern(buffers[0].data(), 0, 16));
    // The unstarted reads arrive as soon as the flush has moved them, in queue order.
    for (size_t i : {2, 3}) {
        Outcome unstarted = Next(worker);
        // VFW_E_TIMEOUT has two meanings. With a context it returns a request that was flushed
        // before it ran, with its full length of 16; with a null context, as in the wait further
        // down, nothing was ready.
        EXPECT_EQ(unstarted.hr, VFW_E_TIMEOUT);
        EXPECT_EQ(unstarted.context, Tag(i));
        EXPECT_EQ(unstarted.user, i);
        EXPECT_EQ(unstarted.bytes, 16);
    }
    // The executing read holds the flush back.
    Outcome pending = Next(worker, 0);
    EXPECT_EQ(pending.hr, VFW_E_TIMEOUT);
    EXPECT_EQ(pending.context, nullptr);
    EXPECT_FALSE(flushed);
    // The flush has not returned yet, but it has already taken the unstarted reads, and from then
    // on new requests are refused.
    EXPECT_EQ(worker.Request(400, 16, FALSE, buffers[4].data(), Tag(4), 4), VFW_E_WRONG_STATE);

    stream.Release();
    flusher.join();
    // After the join the flush is complete, so a wait of 0 must find the request. It had already
    // started, so it ends with its real result and data and not as flushed.
    Outcome executing = Next(worker, 0);
    EXPECT_EQ(executing.hr, S_OK);
    EXPECT_EQ(executing.user, 1u);
    EXPECT_EQ(executing.bytes, 16);
    EXPECT_TRUE(HoldsPattern(buffers[1].data(), 100, 16));

    // A settled flush answers at once, whatever the time-out.
    EXPECT_EQ(Next(worker, INFINITE).hr, VFW_E_WRONG_STATE);
    EXPECT_EQ(Next(worker, INFINITE).hr, VFW_E_WRONG_STATE);
    EXPECT_EQ(worker.Request(400, 16, FALSE, buffers[4].data(), Tag(4), 4), VFW_E_WRONG_STATE);
    EXPECT_EQ(worker.SyncRead(500, 16, buffers[5].data()), S_OK) << "synchronous reads go on";
    EXPECT_TRUE(HoldsPattern(buffers[5].data(), 500, 16));
    // Requests 2 and 3 were flushed unread and the request at 400 was refused, so positions 200,
    // 300 and 400 must be missing.
    EXPECT_EQ(Positions(stream), (std::vector<LONGLONG>{0, 100, 500}));

    EXPECT_EQ(worker.EndFlush(), S_OK);
    EXPECT_EQ(Next(worker, 0).hr, VFW_E_TIMEOUT) << "nothing left: the signal is reset";
    ASSERT_EQ(worker.Request(400, 16, FALSE, buffers[4].data(), Tag(4), 4), S_OK);
    Outcome after = Next(worker);
    EXPECT_EQ(after.hr, S_OK);
    EXPECT_EQ(after.user, 4u);
}

TEST_F(ReadWorkerTest, EndFlushKeepsRequestsThatWereNotCollected) {
    CTestStream stream(1000);
    CReadWorker worker(&stream);
    BYTE buffers[3][16];
    stream.HoldReadAt(0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(worker.Request(i * 100, 16, FALSE, buffers[i], Tag(i), i), S_OK);
    stream.WaitUntilHeld();
    std::thread flusher([&] { worker.BeginFlush(); });
    // Once the first unstarted read is back, the flush has moved the queue.
    EXPECT_EQ(Next(worker).user, 1u);
    stream.Release();
    flusher.join();
    worker.EndFlush();

    // Request 2 was moved back by the flush while request 0 was still held in the stream, so it
    // comes out first although it was queued last. EndFlush has been called already and must have
    // dropped neither.
    Outcome unstarted = Next(worker, 0);
    EXPECT_EQ(unstarted.hr, VFW_E_TIMEOUT);
    EXPECT_EQ(unstarted.user, 2u);
    Outcome executed = Next(worker, 0);
    EXPECT_EQ(executed.hr, S_OK);
    EXPECT_EQ(executed.user, 0u);
    Outcome none = Next(worker, 0);
    EXPECT_EQ(none.hr, VFW_E_TIMEOUT);
    EXPECT_EQ(none.context, nullptr);
}

TEST_F(ReadWorkerTest, AFlushWithNothingOutstandingSettlesAtOnce) {
    CTestStream stream(1000);
    CReadWorker worker(&stream);
    EXPECT_EQ(worker.BeginFlush(), S_OK);
    // BeginFlush has to raise the signal itself here, as no request will ever finish to do it;
    // otherwise this endless wait would hang.
    EXPECT_EQ(Next(worker, INFINITE).hr, VFW_E_WRONG_STATE);
    EXPECT_EQ(worker.EndFlush(), S_OK);
    EXPECT_EQ(Next(worker, 0).hr, VFW_E_TIMEOUT);
}

TEST_F(ReadWorkerTest, DestructionFreesRequestsNeverCollected) {
    BYTE buffers[3][16];
    {
        // A flush has moved two queued requests unexecuted; one of them and the executed one
        // are still uncollected when the worker goes.
        CTestStream stream(1000);
        // Held by pointer so that the worker can be destroyed at a chosen moment while the stream
        // and its log live on.
        auto worker = std::make_unique<CReadWorker>(&stream);
        stream.HoldReadAt(0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(worker->Request(i * 100, 16, FALSE, buffers[i], Tag(i), i), S_OK);
        stream.WaitUntilHeld();
        std::thread flusher([&] { worker->BeginFlush(); });
        EXPECT_EQ(Next(*worker).user, 1u);
        stream.Release();
        flusher.join();
        worker.reset();
        EXPECT_EQ(Positions(stream), (std::vector<LONGLONG>{0}));
    }
    {
        // Destroyed while a read executes and others wait: the destructor waits for the
        // executing read; nothing runs after it has returned.
        CTestStream stream(1000);
        auto worker = std::make_unique<CReadWorker>(&stream);
        stream.HoldReadAt(0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(worker->Request(i * 100, 16, FALSE, buffers[i], Tag(i), i), S_OK);
        stream.WaitUntilHeld();
        std::thread destroyer([&] { worker.reset(); });
        stream.Release();
        destroyer.join();
        // The held read may be released before or after the destructor starts, so the worker may
        // have gone on with the queue for a while. The log is therefore {0}, {0, 100} or all
        // three, but it must be a beginning of the queue order, and the read at 0 must be in it.
        std::vector<LONGLONG> read = Positions(stream);
        std::vector<LONGLONG> queueOrder = {0, 100, 200};
        ASSERT_FALSE(read.empty());
        EXPECT_TRUE(std::equal(read.begin(), read.end(), queueOrder.begin()));
    }
    {
        // Finished requests nobody collected, and a worker that never started a thread.
        CTestStream stream(1000);
        auto worker = std::make_unique<CReadWorker>(&stream);
        ASSERT_EQ(worker->Request(0, 16, FALSE, buffers[0], Tag(0), 0), S_OK);
        ASSERT_EQ(worker->SyncRead(0, 16, buffers[1]), S_OK);
        worker.reset();
        CReadWorker idle(&stream);
    }
}

TEST_F(ReadWorkerTest, AThreadThatCannotBeMadeQueuesNothing) {
    struct Case {
        DWORD error;
        HRESULT expected;
    };
    // The system error becomes an HRESULT from 0x80070000 and its low 16 bits: 8 gives 0x80070008,
    // and 0x12345 keeps 0x2345 and gives 0x80072345. Error 0 mapped that way would not be a
    // failure code the caller could act on, hence E_FAIL.
    const Case cases[] = {
        {ERROR_NOT_ENOUGH_MEMORY, static_cast<HRESULT>(0x80070008)},
        {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
        {0x12345, static_cast<HRESULT>(0x80072345)},
        // A failure without a system error is still reported as one.
        {0, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CTestStream stream(1000);
        CReadWorker worker(&stream);
        BYTE buffer[16];
        platform::testing::FailThreadCreation(c.error);
        EXPECT_EQ(worker.Request(0, 16, FALSE, buffer, Tag(0), 0), c.expected);
        platform::testing::ClearThreadCreationFailure();
        EXPECT_EQ(Next(worker, 0).hr, VFW_E_TIMEOUT);
        // The failure does not stick to the worker: the next request makes the thread after all.
        // The log then holds position 100 only, so the refused request was not left in the queue.
        ASSERT_EQ(worker.Request(100, 16, FALSE, buffer, Tag(1), 1), S_OK);
        Outcome outcome = Next(worker);
        EXPECT_EQ(outcome.hr, S_OK);
        EXPECT_EQ(outcome.user, 1u);
        EXPECT_EQ(Positions(stream), (std::vector<LONGLONG>{100}));
    }
}

TEST_F(ReadWorkerTest, ARequestOrANodeThatCannotBeAllocatedQueuesNothing) {
    // First the request object, then the queue's list node.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        CTestStream stream(1000);
        CReadWorker worker(&stream);
        BYTE buffer[16];
        // Armed after the worker is built, so that the count starts with the allocations of
        // Request itself: 1 fails the request object, 2 lets that succeed and fails the list node.
        platform::testing::FailNoThrowAllocation(failing);
        EXPECT_EQ(worker.Request(0, 16, FALSE, buffer, Tag(0), 0), E_OUTOFMEMORY);
        platform::testing::FailNoThrowAllocation(0);
        EXPECT_EQ(Next(worker, 0).hr, VFW_E_TIMEOUT);
        ASSERT_EQ(worker.Request(100, 16, FALSE, buffer, Tag(1), 1), S_OK);
        EXPECT_EQ(Next(worker).user, 1u);
    }
}

TEST_F(ReadWorkerTest, AFinishedRequestWithoutAListNodeIsNeverLost) {
    for (bool collect : {true, false}) {
        SCOPED_TRACE(collect ? "collected" : "left to the destructor");
        CTestStream stream(1000);
        auto worker = std::make_unique<CReadWorker>(&stream);
        BYTE buffers[4][16];
        stream.HoldReadAt(100);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(worker->Request(i * 100, 16, FALSE, buffers[i], Tag(i), i), S_OK);
        stream.WaitUntilHeld();
        // The first request holds the finished list's only node, so the held one, once done,
        // asks the heap for a node, which fails.
        platform::testing::FailNoThrowAllocation(1);
        // By now all three Request calls have made their allocations, so the next one without a
        // throw is the node for request 1. That request is done but has no place in the finished
        // list, and must still be handed back between 0 and 2.
        stream.Release();
        if (!collect) {
            // The failure stays armed here, so destruction has to cope with a finished request
            // that found no node. TearDown disarms it afterwards.
            worker.reset();
            continue;
        }
        for (DWORD_PTR i = 0; i < 3; ++i) {
            // A lost request would time out here rather than hang the test.
            Outcome outcome = Next(*worker, 10000);
            ASSERT_EQ(outcome.hr, S_OK);
            EXPECT_EQ(outcome.user, i) << "the hand-back order is kept";
            EXPECT_TRUE(HoldsPattern(buffers[i], static_cast<LONGLONG>(i) * 100, 16));
        }
        platform::testing::FailNoThrowAllocation(0);
        ASSERT_EQ(worker->Request(300, 16, FALSE, buffers[3], Tag(3), 3), S_OK);
        EXPECT_EQ(Next(*worker).user, 3u);
        EXPECT_EQ(Next(*worker, 0).hr, VFW_E_TIMEOUT);
    }
}

TEST_F(ReadWorkerTest, ConcurrentRequestsFlushesAndSyncReadsLoseNothing) {
    constexpr LONGLONG kTotal = 256 * 1024;
    constexpr int kIssuers = 4;
    constexpr int kPerIssuer = 1000;
    constexpr LONG kMaxLength = 4096;
    std::vector<BYTE> data(kTotal);
    for (LONGLONG i = 0; i < kTotal; ++i)
        data[static_cast<size_t>(i)] = PatternByte(i);
    CMemoryStream stream(data.data(), kTotal, CMemoryStream::kNoPacing);
    CReadWorker worker(&stream);

    // What was asked for and what became of it. An issuer fills position, length and buffer before
    // Request, because any thread may collect the slot from then on. The queued flag is set after
    // Request, possibly later than the hand-back, and is not atomic, so it is read only after all
    // threads are joined. A request handed back twice could reach two threads at once, hence the
    // atomic count.
    struct Slot {
        LONGLONG position = 0;
        LONG length = 0;
        bool queued = false;
        std::vector<BYTE> buffer;
        std::atomic<int> returned{0};
    };
    std::vector<Slot> slots(kIssuers * kPerIssuer);
    std::atomic<int> queued{0};
    std::atomic<int> returned{0};
    std::atomic<int> issuersDone{0};
    std::atomic<int> faults{0};
    std::atomic<int> flushedBack{0};

    // Collects one request, checking what came back; false when none did.
    auto collect = [&](DWORD timeout) {
        IMediaSample* pContext = nullptr;
        DWORD_PTR user = 0;
        LONG bytes = 0;
        HRESULT hr = worker.WaitForNext(timeout, &pContext, &user, &bytes);
        if (pContext == nullptr) {
            if (hr != VFW_E_TIMEOUT && hr != VFW_E_WRONG_STATE)
                ++faults;
            std::this_thread::yield();
            return false;
        }
        // The user value is tested before it is used as an index; a damaged one counts as a fault
        // instead of reaching outside the slots.
        if (user >= slots.size() || pContext != Tag(user)) {
            ++faults;
            return true;
        }
        Slot& slot = slots[user];
        LONG expectedBytes = slot.length;
        HRESULT expected = E_FAIL;
        if (slot.position <= kTotal) {
            // A start at or before the end succeeds with what is left: at kTotal - 100 a length of
            // 4096 gives 100 bytes, at kTotal it gives 0. Beyond the end the result stays E_FAIL
            // with the full length.
            expected = S_OK;
            expectedBytes =
                static_cast<LONG>(std::min<LONGLONG>(slot.length, kTotal - slot.position));
        }
        // A context with a time-out means the flush caught the request before it ran. This is
        // tested first, since neither the expected result nor the buffer contents apply to a read
        // that never took place.
        if (hr == VFW_E_TIMEOUT) {
            ++flushedBack;
            if (bytes != slot.length)
                ++faults;
        } else if (hr != expected || bytes != expectedBytes ||
                   (hr == S_OK && !HoldsPattern(slot.buffer.data(), slot.position, bytes))) {
            ++faults;
        }
        ++slot.returned;
        ++returned;
        return true;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kIssuers; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(1234 + t);
            for (int i = 0; i < kPerIssuer; ++i) {
                size_t index = static_cast<size_t>(t * kPerIssuer + i);
                Slot& slot = slots[index];
                // Reaches up to 512 past the end, so that some requests have to fail. The seeds
                // are fixed; only the interleaving of the threads differs from run to run.
                slot.position = std::uniform_int_distribution<LONGLONG>(0, kTotal + 512)(random);
                slot.length = std::uniform_int_distribution<LONG>(0, kMaxLength)(random);
                slot.buffer.assign(kMaxLength, 0);
                HRESULT hr = worker.Request(slot.position, slot.length, TRUE, slot.buffer.data(),
                                            Tag(index), index);
                if (hr == S_OK) {
                    slot.queued = true;
                    ++queued;
                } else if (hr != VFW_E_WRONG_STATE) {
                    ++faults;
                }
                // Collecting while issuing mixes hand-backs with new requests and flushes.
                collect(std::uniform_int_distribution<DWORD>(0, 1)(random));
            }
            ++issuersDone;
            // A lost request fails the checks below once the budget is spent, instead of
            // holding the test until ctest gives up on it.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The number of queued requests is final only when all issuers are done, so comparing
            // the two counts earlier could end the loop too soon.
            while ((issuersDone.load() < kIssuers || returned.load() < queued.load()) &&
                   std::chrono::steady_clock::now() < giveUp)
                collect(1);
        });
    }
    threads.emplace_back([&] {
        std::mt19937 random(99);
        std::uniform_int_distribution<int> gap(0, 800);
        std::uniform_int_distribution<int> hold(0, 100);
        // Flushing stops with the last issuer. Each pass ends with EndFlush, so the requests still
        // queued then can run and be collected by the loops above.
        while (issuersDone.load() < kIssuers) {
            std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
            worker.BeginFlush();
            std::this_thread::sleep_for(std::chrono::microseconds(hold(random)));
            worker.EndFlush();
        }
    });
    threads.emplace_back([&] {
        std::mt19937 random(7);
        std::vector<BYTE> buffer(kMaxLength);
        while (issuersDone.load() < kIssuers) {
            LONGLONG position = std::uniform_int_distribution<LONGLONG>(0, kTotal)(random);
            LONG length = std::uniform_int_distribution<LONG>(0, kMaxLength)(random);
            // A length of 0 at the very end still counts as whole and expects S_OK. These reads go
            // on during flushes and must never be refused.
            bool whole = position + length <= kTotal;
            if (worker.SyncRead(position, length, buffer.data()) != (whole ? S_OK : S_FALSE))
                ++faults;
            LONG read = whole ? length : static_cast<LONG>(kTotal - position);
            if (!HoldsPattern(buffer.data(), position, read))
                ++faults;
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(queued.load(), 0);
    EXPECT_GT(flushedBack.load(), 0) << "some requests were caught by a flush";
    EXPECT_EQ(returned.load(), queued.load());
    // Equal totals could hide one request lost and another returned twice, so each slot is
    // checked: queued ones came back exactly once, refused ones never.
    for (size_t i = 0; i < slots.size(); ++i)
        ASSERT_EQ(slots[i].returned.load(), slots[i].queued ? 1 : 0) << "request " << i;
    EXPECT_EQ(Next(worker, 0).hr, VFW_E_TIMEOUT);
}

} // namespace
