/*
 * Exercises a page allocator that hands out media samples, through its IMemAllocatorCallbackTemp
 * interface. The usual path is SetProperties, Commit, GetBuffer, Release of the sample, then
 * Decommit. A committed allocator holds one reference on itself and gives it up once a decommit
 * has the last sample back, so many tests read the reference count to see which state it is in.
 * The fixture tests get a fresh allocator each; the last two tests build their own and race
 * threads against it.
 */
#include "com/Alloc.h"
#include "graph/VfwErrors.h"
#include "memsource/PageAllocator.h"
#include "support/Blocked.h"
#include "win32/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace {

// A page allocator whose wake-up semaphore a test can look at.
class CProbeAllocator : public CPageAllocator {
public:
    explicit CProbeAllocator(HRESULT* phr) : CPageAllocator(nullptr, phr) {}
    HANDLE FreeSignal() const { return m_hFreeSignal; }
};

// Counts the samples that came back.
class CReleaseCounter : public IMemAllocatorNotifyCallbackTemp {
public:
    virtual ~CReleaseCounter() = default;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP NotifyRelease() override {
        ++releases;
        return S_OK;
    }
    // Starts at 1 for the test itself, so 2 means the allocator holds a reference. Reaching 0
    // deletes nothing: the tests keep counters on the stack and must take them out of the
    // allocator before they go out of scope.
    std::atomic<LONG> refs{1};
    std::atomic<int> releases{0};
};

// The count of an object, read through an AddRef/Release pair.
ULONG References(IUnknown* pObject) {
    // The AddRef comes first, so the Release cannot be the last one. Its return value leaves the
    // temporary reference out: an object held once goes 1, 2, 1 and reads 1.
    pObject->AddRef();
    return pObject->Release();
}

class PageAllocatorTest : public ::testing::Test {
protected:
    // InnerQueryInterface supplies the single counted reference, kept in m_pAllocator; m_pProbe
    // borrows the same object.
    void SetUp() override {
        HRESULT hr = S_OK;
        m_pProbe = new CProbeAllocator(&hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(m_pProbe->InnerQueryInterface(IID_IMemAllocatorCallbackTemp,
                                                reinterpret_cast<void**>(&m_pAllocator)),
                  S_OK);
    }
    void TearDown() override {
        // Switches off an injected allocation failure that a test may have left armed.
        platform::testing::FailNoThrowAllocation(0);
        // Needs all samples back by now. The decommit then drops the allocator's reference on
        // itself, without which the Release below would return 1 instead of 0.
        m_pAllocator->Decommit();
        EXPECT_EQ(m_pAllocator->Release(), 0u);
    }

    HRESULT Layout(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES request = {buffers, size, align, prefix};
        return m_pAllocator->SetProperties(&request, &m_actual);
    }
    // Returns null when no sample was had, with the reason in m_lastResult. With flags 0 the call
    // blocks on an empty committed pool, so a test without a second thread must leave a sample
    // free or pass AM_GBF_NOWAIT.
    IMediaSample* Take(DWORD flags = 0) {
        IMediaSample* pSample = nullptr;
        m_lastResult = m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, flags);
        return pSample;
    }
    LONG FreeCount() {
        LONG count = -1;
        EXPECT_EQ(m_pAllocator->GetFreeCount(&count), S_OK);
        return count;
    }

    CProbeAllocator* m_pProbe = nullptr;
    IMemAllocatorCallbackTemp* m_pAllocator = nullptr;
    ALLOCATOR_PROPERTIES m_actual = {};
    HRESULT m_lastResult = S_OK;
};

TEST_F(PageAllocatorTest, AnswersItsInterfaces) {
    IMemAllocator* pPlain = nullptr;
    ASSERT_EQ(m_pAllocator->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&pPlain)),
              S_OK);
    EXPECT_EQ(static_cast<void*>(pPlain), static_cast<void*>(m_pAllocator));
    pPlain->Release();
    // Starts non-null, so the check below proves that a failed query clears the pointer.
    void* pv = &pv;
    EXPECT_EQ(m_pAllocator->QueryInterface(IID_IMediaSample, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
}

TEST_F(PageAllocatorTest, CommitWithoutALayoutFails) {
    EXPECT_EQ(m_pAllocator->Commit(), VFW_E_SIZENOTSET);
    EXPECT_EQ(Take(), nullptr);
    EXPECT_EQ(m_lastResult, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(References(m_pAllocator), 1u);
}

TEST_F(PageAllocatorTest, LayoutsAreAlignedOrRefused) {
    // The refusals follow from that mask: 0 - 1 has all bits set, and 131072 - 1 and 65537 - 1
    // both contain the bit 65536. Alignments 3 and 6 pass although they are no powers of two,
    // since 65536 shares no bit with 2 or 5.
    struct Case {
        LONG size, align, prefix;
        HRESULT result;
        // The buffer without its prefix. In the first case 2 + 1000 = 1002 is raised to 1004, the
        // next multiple of 4, and 1004 - 2 leaves 1002.
        LONG actualSize;
    };
    // An alignment passes when the allocation granularity (65536) has no bit in common with
    // alignment - 1; prefix plus buffer is then raised to a multiple of it.
    const Case cases[] = {
        {1000, 4, 2, S_OK, 1002},
        {1000, 1, 0, S_OK, 1000},
        {1000, 3, 0, S_OK, 1002},
        {1003, 3, 0, S_OK, 1005},
        {100, 6, 0, S_OK, 102},
        {100, 65536, 0, S_OK, 65536},
        {100, 0, 0, VFW_E_BADALIGN, 0},
        {100, 131072, 0, VFW_E_BADALIGN, 0},
        {100, 65537, 0, VFW_E_BADALIGN, 0},
        {100, 4, -4, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        // Filled with a pattern, so the zeros expected after a refusal must have been written by
        // the call.
        std::memset(&m_actual, 0x5A, sizeof m_actual);
        EXPECT_EQ(Layout(2, c.size, c.align, c.prefix), c.result) << c.size << "/" << c.align;
        EXPECT_EQ(m_actual.cbBuffer, c.actualSize);
        if (FAILED(c.result)) {
            EXPECT_EQ(m_actual.cBuffers, 0);
            EXPECT_EQ(m_actual.cbAlign, 0);
            EXPECT_EQ(m_actual.cbPrefix, 0);
        }
    }
    // Four refused cases come after the one read back here, so a refusal leaves the stored layout
    // alone.
    ALLOCATOR_PROPERTIES properties;
    ASSERT_EQ(m_pAllocator->GetProperties(&properties), S_OK);
    EXPECT_EQ(properties.cbBuffer, 65536); // the last accepted layout
    EXPECT_EQ(properties.cbAlign, 65536);
}

TEST_F(PageAllocatorTest, BuffersShareOneBlockBehindTheirPrefixes) {
    // Rounds 2 + 1000 up to 1004 bytes per buffer, the distance between neighbours below: 2 bytes
    // of prefix and 1002 usable.
    ASSERT_EQ(Layout(3, 1000, 4, 2), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    std::vector<BYTE*> buffers;
    std::vector<IMediaSample*> samples;
    for (int i = 0; i < 3; ++i) {
        samples.push_back(Take());
        BYTE* pBuffer = nullptr;
        samples.back()->GetPointer(&pBuffer);
        buffers.push_back(pBuffer);
        EXPECT_EQ(samples.back()->GetSize(), 1002);
    }
    // The test relies on no hand-out order, so the addresses are sorted before distances are
    // taken.
    std::sort(buffers.begin(), buffers.end());
    EXPECT_EQ(buffers[1] - buffers[0], 1004);
    EXPECT_EQ(buffers[2] - buffers[1], 1004);
    // The first prefix starts the page-aligned block.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers[0] - 2) % 4096, 0u);
    for (IMediaSample* pSample : samples)
        pSample->Release();
}

TEST_F(PageAllocatorTest, LayoutIsRefusedWhileCommittedOrWithSamplesOut) {
    ASSERT_EQ(Layout(2, 100), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    EXPECT_EQ(Layout(2, 200), VFW_E_ALREADY_COMMITTED);
    // Keeps the decommit below pending: the allocator is no longer committed, yet a buffer is
    // still in use, so the layout stays refused, under another code, until this sample is back.
    IMediaSample* pSample = Take();
    ASSERT_EQ(m_pAllocator->Decommit(), S_OK);
    EXPECT_EQ(Layout(2, 200), VFW_E_BUFFERS_OUTSTANDING);
    pSample->Release();
    EXPECT_EQ(Layout(2, 200), S_OK);
}

TEST_F(PageAllocatorTest, DecommitWaitsForTheLastSampleToDropTheSelfReference) {
    ASSERT_EQ(Layout(2, 100), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    EXPECT_EQ(References(m_pAllocator), 2u);
    IMediaSample* pFirst = Take();
    IMediaSample* pSecond = Take();
    ASSERT_EQ(m_pAllocator->Decommit(), S_OK);
    // Does not block although both samples are out: a pending decommit already turns takers away.
    EXPECT_EQ(Take(), nullptr);
    EXPECT_EQ(m_lastResult, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(References(m_pAllocator), 2u);
    // The sample's count falls to 0, but the allocator keeps itself alive until the second sample
    // is back too.
    EXPECT_EQ(pFirst->Release(), 0u);
    EXPECT_EQ(References(m_pAllocator), 2u);
    EXPECT_EQ(pSecond->Release(), 0u);
    EXPECT_EQ(References(m_pAllocator), 1u);
    // Decommitting again succeeds and must not drop a second reference.
    EXPECT_EQ(m_pAllocator->Decommit(), S_OK);
    EXPECT_EQ(References(m_pAllocator), 1u);
}

TEST_F(PageAllocatorTest, CommitDuringAPendingDecommitCancelsIt) {
    ASSERT_EQ(Layout(2, 100), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    IMediaSample* pOut = Take();
    IMediaSample* pOther = Take();
    BYTE* pOtherBuffer = nullptr;
    pOther->GetPointer(&pOtherBuffer);
    // Leaves one sample free and one out, so the decommit stays pending and the commit after it
    // has something to cancel.
    pOther->Release();
    ASSERT_EQ(m_pAllocator->Decommit(), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    EXPECT_EQ(References(m_pAllocator), 2u); // no second self-reference
    EXPECT_EQ(FreeCount(), 1);               // no new samples
    IMediaSample* pAgain = Take();
    BYTE* pBuffer = nullptr;
    pAgain->GetPointer(&pBuffer);
    EXPECT_EQ(pBuffer, pOtherBuffer);
    pAgain->Release();
    // With the decommit cancelled, this return must not complete it.
    pOut->Release();
    EXPECT_EQ(References(m_pAllocator), 2u); // still committed
}

TEST_F(PageAllocatorTest, SamplesSurviveADecommitUntilTheLayoutChanges) {
    ASSERT_EQ(Layout(1, 100), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    IMediaSample* pSample = Take();
    pSample->Release();
    m_pAllocator->Decommit();
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    // In a pool of one, getting the same pointer back shows that the sample outlived the decommit.
    // The reference this Take adds is the one released next, through the older pointer.
    EXPECT_EQ(Take(), pSample);
    pSample->Release();
    m_pAllocator->Decommit();
    ASSERT_EQ(Layout(1, 5000), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    IMediaSample* pNew = Take();
    EXPECT_EQ(pNew->GetSize(), 5000);
    pNew->Release();
}

TEST_F(PageAllocatorTest, FreeCountCountsSamplesNotYetHandedOut) {
    ASSERT_EQ(Layout(4, 100), S_OK);
    // Before any commit the count already comes from the layout: 4 buffers, none handed out.
    EXPECT_EQ(FreeCount(), 4);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    IMediaSample* pSample = Take();
    EXPECT_EQ(FreeCount(), 3);
    pSample->Release();
    EXPECT_EQ(FreeCount(), 4);
    EXPECT_EQ(m_pAllocator->GetFreeCount(nullptr), E_POINTER);
}

TEST_F(PageAllocatorTest, NoWaitOnAnEmptyPoolTimesOutWithoutLeavingAWakeUpBehind) {
    ASSERT_EQ(Layout(1, 100), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    IMediaSample* pSample = Take();
    // A take that gives up must not stay counted as a waiter, or the release below would post the
    // semaphore for nobody.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Take(AM_GBF_NOWAIT), nullptr);
        EXPECT_EQ(m_lastResult, VFW_E_TIMEOUT);
    }
    pSample->Release();
    // Nobody waits, so the release posted nothing a later waiter would wake on in vain.
    EXPECT_EQ(WaitForSingleObject(m_pProbe->FreeSignal(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    Take()->Release();
}

TEST_F(PageAllocatorTest, ABlockedGetBufferWakesOnReleaseAndOnDecommit) {
    ASSERT_EQ(Layout(1, 100), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    IMediaSample* pSample = Take();
    // Zero means the taker has not started yet; it publishes its id before it blocks, and the main
    // thread spins on that.
    std::atomic<pid_t> waiterThread{0};
    auto waiter = std::async(std::launch::async, [&] {
        waiterThread = testsupport::CurrentThreadId();
        IMediaSample* pGot = nullptr;
        HRESULT hr = m_pAllocator->GetBuffer(&pGot, nullptr, nullptr, 0);
        return std::make_pair(hr, pGot);
    });
    while (waiterThread == 0)
        std::this_thread::yield();
    // Without this wait the release could come before the GetBuffer, and the test would pass
    // without any wake-up.
    EXPECT_TRUE(testsupport::WaitUntilBlocked(waiterThread));
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    pSample->Release();
    auto got = waiter.get();
    EXPECT_EQ(got.first, S_OK);
    EXPECT_EQ(got.second, pSample);

    // Reset before the second thread starts, or the spin loop would end on the first thread's id.
    waiterThread = 0;
    auto second = std::async(std::launch::async, [&] {
        waiterThread = testsupport::CurrentThreadId();
        IMediaSample* pGot = nullptr;
        return m_pAllocator->GetBuffer(&pGot, nullptr, nullptr, 0);
    });
    while (waiterThread == 0)
        std::this_thread::yield();
    EXPECT_TRUE(testsupport::WaitUntilBlocked(waiterThread));
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // The first waiter's sample is still out, so the pool is empty and the decommit is what wakes
    // this taker, with an error instead of a sample.
    m_pAllocator->Decommit();
    EXPECT_EQ(second.get(), VFW_E_NOT_COMMITTED);
    // Completes the pending decommit, so that TearDown sees the count reach 0.
    got.second->Release();
}

TEST_F(PageAllocatorTest, ReleaseCallbackHearsEverySampleAndIsReleasedWhenReplaced) {
    CReleaseCounter counter;
    ASSERT_EQ(m_pAllocator->SetNotify(&counter), S_OK);
    EXPECT_EQ(counter.refs, 2);
    ASSERT_EQ(Layout(2, 100), S_OK);
    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    Take()->Release();
    Take()->Release();
    EXPECT_EQ(counter.releases, 2);
    EXPECT_EQ(counter.refs, 2);
    // Drops the allocator's reference while the counter is still alive. The return after this goes
    // unheard, so releases stays at 2.
    m_pAllocator->SetNotify(nullptr);
    EXPECT_EQ(counter.refs, 1);
    Take()->Release();
    EXPECT_EQ(counter.releases, 2);
}

TEST_F(PageAllocatorTest, ACommitWithoutMemoryForASampleFailsAndTheNextOneRecovers) {
    ASSERT_EQ(Layout(4, 100), S_OK);
    platform::testing::FailNoThrowAllocation(3);
    EXPECT_EQ(m_pAllocator->Commit(), E_OUTOFMEMORY);
    EXPECT_EQ(Take(), nullptr);
    EXPECT_EQ(m_lastResult, VFW_E_NOT_COMMITTED);
    // The failed commit must not leave the self-reference behind.
    EXPECT_EQ(References(m_pAllocator), 1u);

    ASSERT_EQ(m_pAllocator->Commit(), S_OK);
    std::vector<IMediaSample*> samples;
    for (int i = 0; i < 4; ++i)
        samples.push_back(Take());
    // Four takes empty the pool, so the failed commit left no extra samples in it.
    EXPECT_EQ(Take(AM_GBF_NOWAIT), nullptr);
    for (IMediaSample* pSample : samples) {
        ASSERT_NE(pSample, nullptr);
        pSample->Release();
    }
}

// The callback may be replaced while samples come back on another thread: each return is
// told to a callback that is still held, and both end with their references balanced.
TEST(PageAllocatorThreads, ReleaseCallbackReplacedWhileSamplesReturn) {
    HRESULT hr = S_OK;
    auto* pObject = new CPageAllocator(nullptr, &hr);
    IMemAllocatorCallbackTemp* pAllocator = nullptr;
    ASSERT_EQ(pObject->InnerQueryInterface(IID_IMemAllocatorCallbackTemp,
                                           reinterpret_cast<void**>(&pAllocator)),
              S_OK);
    ALLOCATOR_PROPERTIES request = {2, 64, 1, 0}, actual;
    ASSERT_EQ(pAllocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(pAllocator->Commit(), S_OK);
    CReleaseCounter first, second;
    const int kReturns = 2000;
    std::thread returner([&] {
        for (int i = 0; i < kReturns; ++i) {
            IMediaSample* pSample = nullptr;
            if (pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0) == S_OK)
                pSample->Release();
        }
    });
    // Makes 500 replacements in turn: i = 0 installs second, i = 1 installs first, and so on.
    for (int i = 0; i < kReturns / 4; ++i) {
        pAllocator->SetNotify(i % 2 ? &first : &second);
        std::this_thread::yield();
    }
    returner.join();
    // Both counters live on the stack, so the allocator has to let go of the last one before the
    // function ends.
    pAllocator->SetNotify(nullptr);
    EXPECT_EQ(first.refs.load(), 1);
    EXPECT_EQ(second.refs.load(), 1);
    // Not an equality: samples that come back before the first SetNotify have no callback to tell.
    EXPECT_LE(first.releases + second.releases, kReturns);
    pAllocator->Decommit();
    EXPECT_EQ(pAllocator->Release(), 0u);
}

// Eight threads take and release samples while another decommits and commits again. Every
// sample is out with one holder at a time and comes back exactly once, every blocked taker
// wakes, and the allocator ends decommitted holding no reference on itself.
TEST(PageAllocatorThreads, TakersRacingDecommitAndCommit) {
    HRESULT hr = S_OK;
    auto* pObject = new CPageAllocator(nullptr, &hr);
    IMemAllocatorCallbackTemp* pAllocator = nullptr;
    ASSERT_EQ(pObject->InnerQueryInterface(IID_IMemAllocatorCallbackTemp,
                                           reinterpret_cast<void**>(&pAllocator)),
              S_OK);
    CReleaseCounter counter;
    pAllocator->SetNotify(&counter);
    const LONG kBuffers = 3;
    ALLOCATOR_PROPERTIES request = {kBuffers, 64, 1, 0}, actual;
    ASSERT_EQ(pAllocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(pAllocator->Commit(), S_OK);

    // The pool's samples, learnt once; each has a flag telling whether it is out.
    std::map<IMediaSample*, int> index;
    std::vector<IMediaSample*> all;
    // All samples are held at once, since releasing each before the next take could bring the same
    // one again. The map is complete before the threads start and they just read it, so it needs
    // no lock.
    for (LONG i = 0; i < kBuffers; ++i) {
        IMediaSample* pSample = nullptr;
        ASSERT_EQ(pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
        index[pSample] = static_cast<int>(i);
        all.push_back(pSample);
    }
    // The counter hears these returns too, which is why kBuffers is added to the expected total at
    // the end.
    for (IMediaSample* pSample : all)
        pSample->Release();
    std::atomic<int> out[kBuffers] = {};

    std::atomic<bool> stop{false};
    std::atomic<int> taken{0}, doubleHandOuts{0}, unknown{0};
    auto taker = [&](int id) {
        while (!stop.load()) {
            IMediaSample* pSample = nullptr;
            HRESULT result = pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0);
            if (result == VFW_E_NOT_COMMITTED) {
                std::this_thread::yield();
                continue;
            }
            auto it = index.find(pSample);
            if (result != S_OK || it == index.end()) {
                ++unknown;
                continue;
            }
            // The exchange sets the flag and reads the old value in one step; an old value of 1
            // means another taker still holds this sample.
            if (out[it->second].exchange(1) != 0)
                ++doubleHandOuts;
            BYTE* pBuffer = nullptr;
            pSample->GetPointer(&pBuffer);
            // A decommit may be pending during this write, so the buffer's memory must stay in
            // place until the sample is back.
            pBuffer[0] = static_cast<BYTE>(id);
            pSample->SetActualDataLength(id);
            ++taken;
            // Cleared before the Release: once released, the sample may go to another taker at
            // once, and a later store would wipe that taker's mark.
            out[it->second].store(0);
            pSample->Release();
        }
    };
    std::vector<std::thread> takers;
    for (int id = 0; id < 8; ++id)
        takers.emplace_back(taker, id);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        // Depending on the samples still out, this completes at once or stays pending; the commit
        // then starts afresh or cancels it, and must succeed both ways.
        pAllocator->Decommit();
        std::this_thread::yield();
        EXPECT_EQ(pAllocator->Commit(), S_OK);
        std::this_thread::yield();
    }
    // The pool is committed now: whatever the scheduling was during the cycles, the takers get
    // samples from it (bounded, for a loaded machine).
    for (int spin = 0; taken.load() == 0 && spin < 10000; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    // The last decommit wakes every blocked taker; each then sees the stop.
    pAllocator->Decommit();
    for (std::thread& thread : takers)
        thread.join();

    EXPECT_EQ(doubleHandOuts.load(), 0);
    EXPECT_EQ(unknown.load(), 0);
    EXPECT_GT(taken.load(), 0);
    // With 5000 takes, say, the counter must show 5003: a lost or doubled notification breaks the
    // sum.
    EXPECT_EQ(counter.releases.load(), taken.load() + kBuffers);
    LONG free = 0;
    pAllocator->GetFreeCount(&free);
    EXPECT_EQ(free, kBuffers);
    EXPECT_EQ(References(pAllocator), 1u);
    pAllocator->SetNotify(nullptr);
    EXPECT_EQ(pAllocator->Release(), 0u);
}

} // namespace
