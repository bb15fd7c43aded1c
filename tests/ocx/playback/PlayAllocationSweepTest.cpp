// Every allocation of the play path failed in turn: for each kind of file, from the play method
// to a running graph (the player, the stream, the reader filter and its pin, RequestAllocator,
// the read worker's requests, the graph and its filters), the k-th non-throwing allocation, the
// k-th block of task memory or the k-th libmpg123 setup call fails, for every k the path makes.
// Each run ends as the control's rules say: the request fails at once (error code 1, "failed to
// play file …", the second name called), or the playback, once running, ends through its
// completion (the first name called), or the automation call itself cannot be made; no task memory is left behind, and the next request
// plays. Leaks of the heap are the address sanitizer's to find.
#include "PlaybackFixture.h"

#include "com/Alloc.h"
#include "com/TaskMem.h"
#include "graph/mpeg/MpegDecoder.h"
#include "support/ThrowingHeap.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace playbacktest {
namespace {

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

struct FailureSwitch {
    const char* what;
    void (*arm)(int k);
    int (*pending)();
};

const FailureSwitch kNoThrowNew = {"non-throwing new", platform::testing::FailNoThrowAllocation,
                                   platform::testing::PendingNoThrowFailure};
const FailureSwitch kTaskMemory = {"task memory", platform::testing::FailTaskMemAllocation,
                                   platform::testing::PendingTaskMemFailure};
const FailureSwitch kMpegSetup = {"libmpg123 setup",
                                  platform::graph::mpeg::testing::FailMpegSetupCall,
                                  platform::graph::mpeg::testing::PendingMpegSetupFailure};

class PlayAllocationSweep : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        UseFastFileOutput();
        wav = MakeWav("tone.wav", fixtures::Tone(2000, 440, 60));
        mp3 = MakeMp3("tone.mp3", fixtures::Tone(4000, 300, 70));
        plr = MakePlr("tone.plr", mp3);
    }
    void TearDown() override {
        for (const FailureSwitch* s : {&kNoThrowNew, &kTaskMemory, &kMpegSetup})
            s->arm(0);
        PlaybackTest::TearDown();
    }

    // Fails the k-th allocation of `path`'s play path for k = 1, 2, ... until a playback makes
    // fewer; returns how many points were failed.
    int Sweep(const std::string& path, const FailureSwitch& failure) {
        const int kMostPoints = 5000;
        for (int k = 1; k <= kMostPoints; ++k) {
            SCOPED_TRACE(std::string(failure.what) + ", k = " + std::to_string(k));
            pageCalls.clear();
            testsupport::WriteFileBytes(DataPath("errorDebug.log"), "");
            const long taskMemory = platform::testing::TaskMemOutstanding();
            std::vector<VARIANT> args = {testsupport::Arg(Wide(path)), testsupport::Arg(u"f1"),
                                         testsupport::Arg(u"f2")};
            failure.arm(k);
            const HRESULT invoked = Call(control, u"PlayWaveFileEx", std::move(args));
            if (FAILED(invoked)) {
                // The call could not even be made: the method did not run.
                EXPECT_EQ(invoked, E_OUTOFMEMORY);
                EXPECT_FALSE(State()->m_bPlaying);
                EXPECT_EQ(LogMessages(), std::vector<std::string>{});
                EXPECT_EQ(PageCallNames(), std::vector<std::string>{});
            } else if (CallShort(control, u"GetPlayErrorCode") == 1) {
                EXPECT_FALSE(State()->m_bPlaying);
                EXPECT_EQ(LogMessages(), std::vector<std::string>{"failed to play file " + path});
                EXPECT_EQ(PageCallNames(), std::vector<std::string>{"f2"});
            } else {
                EXPECT_TRUE(State()->m_bPlaying);
                EXPECT_TRUE(PumpUntilPageCalls(1));
                EXPECT_EQ(PageCallNames(), std::vector<std::string>{"f1"});
                EXPECT_FALSE(State()->m_bPlaying);
            }
            const bool failed = failure.pending() == 0;
            failure.arm(0);
            PumpFor(5);
            EXPECT_EQ(platform::testing::TaskMemOutstanding(), taskMemory);
            if (::testing::Test::HasFailure())
                return k;
            if (!failed)
                return k - 1;
            // The player is ready for the next request.
            pageCalls.clear();
            EXPECT_EQ(PlayWaveFile(wav, u"g"), S_OK);
            EXPECT_TRUE(PumpUntilPageCalls(1));
            EXPECT_EQ(PageCallNames(), std::vector<std::string>{"g"});
            EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0);
            if (::testing::Test::HasFailure())
                return k;
        }
        ADD_FAILURE() << "more than " << kMostPoints << " points";
        return kMostPoints;
    }

    std::string wav, mp3, plr;
};

TEST_F(PlayAllocationSweep, EveryFailedAllocationOfThePlayPathEndsAsTheControlsRulesSay) {
    // A first playback of each kind, so that what the platform makes once for good is made.
    for (const std::string* path : {&wav, &mp3, &plr}) {
        pageCalls.clear();
        ASSERT_EQ(PlayWaveFile(*path, u"g"), S_OK);
        ASSERT_TRUE(PumpUntilPageCalls(1)) << *path;
    }
    struct Case {
        const char* kind;
        const std::string* path;
        const FailureSwitch* failure;
    };
    const Case cases[] = {
        {"wav", &wav, &kNoThrowNew}, {"wav", &wav, &kTaskMemory},
        {"mp3", &mp3, &kNoThrowNew}, {"mp3", &mp3, &kTaskMemory},
        {"mp3", &mp3, &kMpegSetup},  {"plr", &plr, &kNoThrowNew},
        {"plr", &plr, &kTaskMemory}, {"plr", &plr, &kMpegSetup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const int points = Sweep(*c.path, *c.failure);
        std::printf("[  sweep   ] %s, %s: %d points\n", c.kind, c.failure->what, points);
        EXPECT_GT(points, 0);
        if (::testing::Test::HasFailure())
            return;
    }
}

// The throwing heap failed in turn at every allocation of a WAV file's play path: no exception
// leaves a call of the platform, so the automation call returns and the page's thread goes on.
// The call fails (E_OUTOFMEMORY, or DISP_E_EXCEPTION with E_OUTOFMEMORY from the control's own
// code), or the request fails as the control's rules say, or the playback runs; a playback the
// failure left unable to end is stopped by the page. Then the next request plays.
TEST_F(PlayAllocationSweep, EveryFailedThrowingAllocationOfThePlayPathIsReported_Sweep) {
    if (!testsupport::ThrowingHeapCanFail())
        GTEST_SKIP() << "this build keeps the sanitizer's heap";
    pageCalls.clear();
    ASSERT_EQ(PlayWaveFile(wav, u"g"), S_OK);
    ASSERT_TRUE(PumpUntilPageCalls(1));
    const int kMostPoints = 3000;
    int points = 0, stopped = 0;
    for (int k = 1; k <= kMostPoints && points == 0; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        pageCalls.clear();
        std::vector<VARIANT> args = {testsupport::Arg(Wide(wav)), testsupport::Arg(u"f1"),
                                     testsupport::Arg(u"f2")};
        EXCEPINFO info{};
        testsupport::FailThrowingAllocation(k);
        const HRESULT invoked = Call(control, u"PlayWaveFileEx", std::move(args), nullptr, &info);
        const bool failed = testsupport::PendingThrowingFailure() == 0;
        testsupport::FailThrowingAllocation(0);
        if (invoked == DISP_E_EXCEPTION) {
            EXPECT_EQ(info.scode, E_OUTOFMEMORY);
            SysFreeString(info.bstrDescription);
            SysFreeString(info.bstrSource);
            SysFreeString(info.bstrHelpFile);
        } else if (FAILED(invoked)) {
            EXPECT_EQ(invoked, E_OUTOFMEMORY);
        } else if (!State()->m_bPlaying) {
            EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1);
            EXPECT_EQ(PageCallNames(), std::vector<std::string>{"f2"});
        } else if (!Pump([&] { return !State()->m_bPlaying; }, 1000)) {
            ++stopped;
            EXPECT_EQ(Call(control, u"PlayStopDoNothing", {}), S_OK);
        }
        PumpFor(5);
        EXPECT_LE(pageCalls.size(), 1u);
        EXPECT_FALSE(State()->m_bPlaying);
        if (!failed)
            points = k - 1;
        // The player is ready for the next request.
        pageCalls.clear();
        EXPECT_EQ(PlayWaveFile(wav, u"g"), S_OK);
        EXPECT_TRUE(PumpUntilPageCalls(1));
        EXPECT_EQ(PageCallNames(), std::vector<std::string>{"g"});
        if (::testing::Test::HasFailure())
            return;
    }
    std::printf("[  sweep   ] wav, throwing new: %d points, %d playbacks stopped by the page\n",
                points, stopped);
    EXPECT_GT(points, 0);
}

} // namespace
} // namespace playbacktest
