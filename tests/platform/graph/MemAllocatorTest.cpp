#include "graph/VfwErrors.h"
#include "graph/filters/MediaType.h"
#include "graph/filters/MemAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

using platform::graph::filters::MemAllocator;

const HRESULT kNotYet = 12345; // no call has answered yet

class MemAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MemAllocator::Create(&m_alloc), S_OK); }
    void TearDown() override { m_alloc->Release(); }
    HRESULT Set(LONG count, LONG size, LONG align, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES request = {count, size, align, prefix};
        return m_alloc->SetProperties(&request, &m_actual);
    }
    IMemAllocator* m_alloc = nullptr;
    ALLOCATOR_PROPERTIES m_actual = {};
};

TEST_F(MemAllocatorTest, PropertiesAreCheckedAndRoundedToTheAlignment) {
    struct Case {
        LONG count, size, align;
        HRESULT result;
        LONG actualCount, actualSize;
    };
    const Case cases[] = {
        {2, 100, 1, S_OK, 2, 100},  {2, 100, 16, S_OK, 2, 112}, {0, 0, 4, S_OK, 1, 4},
        {2, 100, 0, VFW_E_BADALIGN, 0, 0}, {2, 100, 12, VFW_E_BADALIGN, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Set(c.count, c.size, c.align), c.result) << c.size << "/" << c.align;
        if (c.result == S_OK) {
            EXPECT_EQ(m_actual.cBuffers, c.actualCount);
            EXPECT_EQ(m_actual.cbBuffer, c.actualSize);
        }
    }
    IMediaSample* sample = nullptr;
    EXPECT_EQ(m_alloc->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(Set(1, 64, 64, 8), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    EXPECT_EQ(Set(1, 64, 1), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(m_alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* bytes = nullptr;
    sample->GetPointer(&bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 64, 0u);
    EXPECT_EQ(sample->GetSize(), 64);
    m_alloc->Decommit();
    EXPECT_EQ(Set(1, 64, 1), VFW_E_BUFFERS_OUTSTANDING);
    sample->Release();
    EXPECT_EQ(Set(1, 64, 1), S_OK);
}

TEST_F(MemAllocatorTest, GetBufferWaitsForAReturnAndDecommitReleasesAWaiter) {
    ASSERT_EQ(Set(1, 16, 1), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    IMediaSample* other = nullptr;
    EXPECT_EQ(m_alloc->GetBuffer(&other, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // A waiter gets the sample the holder hands back.
    std::atomic<HRESULT> waited{kNotYet};
    std::thread taker([&] {
        IMediaSample* sample = nullptr;
        waited = m_alloc->GetBuffer(&sample, nullptr, nullptr, 0);
        if (sample != nullptr)
            sample->Release();
    });
    held->Release();
    taker.join();
    EXPECT_EQ(waited.load(), S_OK);

    // Decommit lets a waiter go with VFW_E_NOT_COMMITTED; the pool is freed once all are home.
    ASSERT_EQ(m_alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    waited = kNotYet;
    std::thread blocked([&] {
        IMediaSample* sample = nullptr;
        waited = m_alloc->GetBuffer(&sample, nullptr, nullptr, 0);
    });
    while (waited.load() == kNotYet) {
        m_alloc->Decommit();
        std::this_thread::yield();
    }
    blocked.join();
    EXPECT_EQ(waited.load(), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(held->GetSize(), 16); // still usable by its holder
    held->Release();
    EXPECT_EQ(m_alloc->Commit(), S_OK); // and the pool can be made again
}

TEST_F(MemAllocatorTest, ASampleKeepsItsAllocatorAndStartsCleanEachTime) {
    ASSERT_EQ(Set(1, 16, 1), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    REFERENCE_TIME start = 10, stop = 20;
    IMediaSample* sample = nullptr;
    ASSERT_EQ(m_alloc->GetBuffer(&sample, &start, &stop, 0), S_OK);
    REFERENCE_TIME gotStart = 0, gotStop = 0;
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), S_OK);
    EXPECT_EQ(gotStop, 20);
    EXPECT_EQ(sample->SetActualDataLength(17), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(16), S_OK);
    sample->SetDiscontinuity(TRUE);
    sample->SetSyncPoint(TRUE);
    platform::graph::filters::MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    EXPECT_EQ(sample->SetMediaType(&type), S_OK);
    EXPECT_EQ(sample->SetTime(&start, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(gotStop, 11);

    // The caller's reference is the last on the allocator: the sample keeps it alive.
    IMemAllocator* alloc = m_alloc;
    m_alloc = nullptr;
    EXPECT_GT(alloc->Release(), 0u);
    sample->Release(); // home, and the allocator goes with its last sample
    ASSERT_EQ(MemAllocator::Create(&m_alloc), S_OK);
    ASSERT_EQ(Set(1, 16, 1), S_OK);
    ASSERT_EQ(m_alloc->Commit(), S_OK);
    ASSERT_EQ(m_alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetActualDataLength(), 0);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    AM_MEDIA_TYPE* none = nullptr;
    EXPECT_EQ(sample->GetMediaType(&none), S_FALSE);
    sample->Release();
}

} // namespace
