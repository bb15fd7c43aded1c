#include "GraphTestSupport.h"

#include "graph/SystemClock.h"
#include "win32/Handle.h"
#include "win32/Sync.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using platform::graph::SystemClock;

class SystemClockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SystemClock::Create(&m_clock), S_OK); }
    void TearDown() override { m_clock->Release(); }
    REFERENCE_TIME Now() {
        REFERENCE_TIME now = 0;
        EXPECT_EQ(m_clock->GetTime(&now), S_OK);
        return now;
    }
    IReferenceClock* m_clock = nullptr;
};

TEST_F(SystemClockTest, TellsTheMonotonicTimeIn100NanosecondUnits) {
    timespec before;
    clock_gettime(CLOCK_MONOTONIC, &before);
    REFERENCE_TIME now = Now();
    REFERENCE_TIME expected = before.tv_sec * 10000000LL + before.tv_nsec / 100;
    EXPECT_GE(now, expected);
    EXPECT_LT(now - expected, 10000000); // within a second
    EXPECT_GE(Now(), now);
    EXPECT_EQ(m_clock->GetTime(nullptr), E_POINTER);
}

TEST_F(SystemClockTest, AdviseTimeSetsTheEventOnceItsTimeHasCome) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD_PTR cookie = 0;
    // Due already: set at once.
    ASSERT_EQ(m_clock->AdviseTime(Now() - 1000, 0, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(m_clock->Unadvise(cookie), S_FALSE); // a one-shot advice is gone once it fired
    // Due in an hour: not set, and Unadvise takes it away.
    ResetEvent(event);
    ASSERT_EQ(m_clock->AdviseTime(Now(), 36000000000LL, reinterpret_cast<HEVENT>(event), &cookie),
              S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(m_clock->Unadvise(cookie), S_OK);
    EXPECT_EQ(m_clock->AdviseTime(Now(), 0, 0, &cookie), E_INVALIDARG);
    EXPECT_EQ(m_clock->AdviseTime(0, 0, reinterpret_cast<HEVENT>(event), &cookie), E_INVALIDARG);
    EXPECT_EQ(m_clock->AdviseTime(Now(), 0, reinterpret_cast<HEVENT>(event), nullptr), E_POINTER);
    CloseHandle(event);
}

TEST_F(SystemClockTest, AdvisePeriodicReleasesTheSemaphoreEachPeriod_Waits) {
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1000, nullptr);
    DWORD_PTR cookie = 0;
    ASSERT_EQ(m_clock->AdvisePeriodic(Now(), 20000 /* 2 ms */,
                                      reinterpret_cast<HSEMAPHORE>(semaphore), &cookie),
              S_OK);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(WaitForSingleObject(semaphore, 2000), WAIT_OBJECT_0) << n;
    EXPECT_EQ(m_clock->Unadvise(cookie), S_OK);
    EXPECT_EQ(m_clock->AdvisePeriodic(Now(), 0, reinterpret_cast<HSEMAPHORE>(semaphore), &cookie),
              E_INVALIDARG);
    CloseHandle(semaphore);
}

class GraphClockTest : public testsupport::TempRootTest {
protected:
    graphtest::RendererRegistration m_renderer;
};

TEST_F(GraphClockTest, AGraphWhoseFiltersOfferNoClockRunsOnTheMonotonicOne) {
    graphtest::Playback playback(graphtest::MakeWav(graphtest::WavSpec{}, graphtest::PcmPattern(800)));
    ASSERT_EQ(playback.Render(), S_OK);
    ASSERT_EQ(playback.control->Run(), S_OK);
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(playback.reader->GetSyncSource(&clock), S_OK);
    ASSERT_NE(clock, nullptr);
    REFERENCE_TIME now = 0;
    EXPECT_EQ(clock->GetTime(&now), S_OK);
    EXPECT_LT(std::abs(now - SystemClock::Now()), 10000000);
    clock->Release();
    EXPECT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000));
    EXPECT_EQ(playback.control->Stop(), S_OK);
}

} // namespace
