// Every allocation of a recording failed in turn: from RecordToTempFile to the page's callback
// (the capture, the voice test, temp.wav, the encoder's run), the k-th non-throwing allocation
// or the k-th block of task memory fails, for every k the path makes. Each run ends: the page is
// called once, or the failure is shown in a message box and the page is not called; nothing
// waits for ever, no task memory is left behind, and the next recording is saved and reported.
// Each run pays the stop's half second and an encoder run, so the sweep waits on purpose.
#include "RecordingFixture.h"

#include "com/Alloc.h"
#include "com/TaskMem.h"
#include "support/ThrowingHeap.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace recordingtest {
namespace {

struct FailureSwitch {
    const char* what;
    void (*arm)(int k);
    int (*pending)();
};

class RecordAllocationSweep : public RecordingTest {
protected:
    void TearDown() override {
        platform::testing::FailNoThrowAllocation(0);
        platform::testing::FailTaskMemAllocation(0);
        RecordingTest::TearDown();
    }

    // Fails the k-th allocation of a recording for k = 1, 2, ... until a recording makes fewer;
    // returns how many points were failed.
    int Sweep(const FailureSwitch& failure) {
        const int kMostPoints = 500;
        for (int k = 1; k <= kMostPoints; ++k) {
            SCOPED_TRACE(std::string(failure.what) + ", k = " + std::to_string(k));
            const size_t calls = Calls().size();
            const size_t shown = boxes.texts.size();
            const long taskMemory = platform::testing::TaskMemOutstanding();
            std::vector<VARIANT> args = {testsupport::Arg(u"f1"), testsupport::Arg(u"f2")};
            failure.arm(k);
            const HRESULT invoked = Call(control, u"RecordToTempFile", std::move(args));
            if (SUCCEEDED(invoked)) {
                EXPECT_TRUE(PumpUntil([&] {
                    return Calls().size() > calls ||
                           (!State()->m_bRecording && boxes.texts.size() > shown);
                })) << "the recording neither reported nor showed a failure";
                PumpUntil([&] { return !State()->m_bRecording; }, 5000);
                EXPECT_FALSE(State()->m_bRecording);
                EXPECT_LE(Calls().size(), calls + 1);
                if (Calls().size() == calls) {
                    EXPECT_GT(boxes.texts.size(), shown);
                }
            } else {
                EXPECT_EQ(invoked, E_OUTOFMEMORY);
                EXPECT_EQ(Calls().size(), calls);
            }
            const bool failed = failure.pending() == 0;
            failure.arm(0);
            EXPECT_EQ(platform::testing::TaskMemOutstanding(), taskMemory);
            if (::testing::Test::HasFailure())
                return k;
            if (!failed)
                return k - 1;
            // The next recording is saved and reported.
            const size_t before = Calls().size();
            EXPECT_EQ(Record(), S_OK);
            EXPECT_TRUE(PumpUntilCalls(before + 1));
            EXPECT_EQ(Calls().back(), "f2");
            EXPECT_TRUE(mp3AtF2);
            if (::testing::Test::HasFailure())
                return k;
        }
        ADD_FAILURE() << "more than " << kMostPoints << " points";
        return kMostPoints;
    }
};

TEST_F(RecordAllocationSweep, EveryFailedAllocationOfARecordingEndsIt_Waits) {
    // Half a second of speech, then the microphone's silence: the shortest saved recording.
    UseMicrophone(fixtures::Tone(kBuffer, 300, 60));
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(PumpUntilCalls(1));
    const FailureSwitch switches[] = {
        {"non-throwing new", platform::testing::FailNoThrowAllocation,
         platform::testing::PendingNoThrowFailure},
        {"task memory", platform::testing::FailTaskMemAllocation,
         platform::testing::PendingTaskMemFailure},
    };
    for (const FailureSwitch& failure : switches) {
        const int points = Sweep(failure);
        std::printf("[  sweep   ] recording, %s: %d points\n", failure.what, points);
        if (::testing::Test::HasFailure())
            return;
    }
}

// The throwing heap failed at points spread over a recording's allocations (a recording pays
// the stop's half second, so not at every one): the automation call returns, the recording
// ends or the page stops it, at most one page function is called, and the next recording is
// saved and reported.
TEST_F(RecordAllocationSweep, FailedThrowingAllocationsOfARecordingAreReported_Sweep) {
    if (!testsupport::ThrowingHeapCanFail())
        GTEST_SKIP() << "this build keeps the sanitizer's heap";
    UseMicrophone(fixtures::Tone(kBuffer, 300, 60));
    // How many throwing allocations one recording makes, from the call to the page's callback.
    const int kNever = 1 << 30;
    testsupport::FailThrowingAllocation(kNever);
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(PumpUntilCalls(1));
    PumpUntil([&] { return !State()->m_bRecording; }, 5000);
    const int made = kNever - testsupport::PendingThrowingFailure();
    testsupport::FailThrowingAllocation(0);
    ASSERT_GT(made, 0);
    const int kPoints = 8;
    int stopped = 0;
    for (int n = 0; n < kPoints; ++n) {
        const int k = 1 + static_cast<int>(static_cast<long long>(made) * n / kPoints);
        SCOPED_TRACE("k = " + std::to_string(k) + " of " + std::to_string(made));
        const size_t calls = Calls().size();
        std::vector<VARIANT> args = {testsupport::Arg(u"f1"), testsupport::Arg(u"f2")};
        EXCEPINFO info{};
        testsupport::FailThrowingAllocation(k);
        const HRESULT invoked = Call(control, u"RecordToTempFile", std::move(args), nullptr, &info);
        if (invoked == DISP_E_EXCEPTION) {
            EXPECT_EQ(info.scode, E_OUTOFMEMORY);
            SysFreeString(info.bstrDescription);
            SysFreeString(info.bstrSource);
            SysFreeString(info.bstrHelpFile);
        } else if (FAILED(invoked)) {
            EXPECT_EQ(invoked, E_OUTOFMEMORY);
        }
        if (!PumpUntil([&] { return !State()->m_bRecording; }, 5000)) {
            ++stopped;
            EXPECT_EQ(Call(control, u"StopRecordDoNothing", {}), S_OK);
            PumpUntil([&] { return !State()->m_bRecording; }, 5000);
        }
        testsupport::FailThrowingAllocation(0);
        EXPECT_FALSE(State()->m_bRecording);
        EXPECT_LE(Calls().size(), calls + 1);
        // The next recording is saved and reported.
        const size_t before = Calls().size();
        EXPECT_EQ(Record(), S_OK);
        EXPECT_TRUE(PumpUntilCalls(before + 1));
        EXPECT_EQ(Calls().back(), "f2");
        if (::testing::Test::HasFailure())
            return;
    }
    std::printf("[  sweep   ] recording, throwing new: %d of %d points, %d stopped by the page\n",
                kPoints, made, stopped);
}

} // namespace
} // namespace recordingtest
