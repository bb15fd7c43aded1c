// A capture and a playback at the same time, through the control: the names each request
// stores, the capture's stop refused while a playback is open, and which activity's end calls
// what. The microphone is the scripted device; the speaker the paced null output, so that a
// long file stays open.
#include "PlaybackFixture.h"

#include <gtest/gtest.h>

namespace playbacktest {
namespace {

using recordingtest::kBuffer;
using recordingtest::LoudBuffer;
using recordingtest::QuietBuffer;

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

class PlaybackDuringRecording : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        UseScriptedDevice();
        longWav = MakeWav("long.wav", fixtures::Tone(8000 * 60, 200, 40));
        shortWav = MakeWav("short.wav", fixtures::Tone(2000, 440, 60));
    }
    void PlayLong(const char16_t* func = u"g") {
        UsePacedNullOutput();
        ASSERT_EQ(PlayWaveFile(longWav, func), S_OK);
        ASSERT_TRUE(State()->m_bPlaying);
    }
    // Hands the capture one buffer and runs messages until the device took it and the control
    // had time to handle it (whether or not it queued it again).
    void FeedAndSettle(const fixtures::Samples& bytes) {
        script->Fill(bytes);
        EXPECT_TRUE(Pump([&] { return script->PendingSteps() == 0; }));
        PumpFor(100);
    }

    std::string longWav, shortWav;
};

TEST_F(PlaybackDuringRecording,
       RecordToTempFileDuringAPlaybackReplacesNamesAndModeAndStartsNothing) {
    PlayLong(u"g");
    ASSERT_EQ(Listen(u"f1", u"f2"), S_OK);
    ASSERT_EQ(Record(u"h", u"f2"), S_OK);
    EXPECT_STREQ(State()->m_strFunc1, "h");
    EXPECT_STREQ(State()->m_strFunc2, "f2");
    EXPECT_TRUE(State()->m_bSaveToFile);
    EXPECT_FALSE(State()->m_bRecording);
    EXPECT_EQ(CountCalls(recordingtest::WaveInCall::Open), 0u);
    // The playback's end calls the name the capture method stored.
    ASSERT_EQ(Call(control, u"PlayStop"), S_OK);
    EXPECT_EQ(PageCallNames(), std::vector<std::string>{"h"});
}

TEST_F(PlaybackDuringRecording, StopRecordDoNothingDuringAPlaybackLetsTheCaptureGoOn) {
    ASSERT_EQ(Record(u"f1", u"f2"), S_OK);
    ASSERT_TRUE(State()->m_bRecording);
    PlayLong();
    ASSERT_EQ(StopRecordDoNothing(), S_OK);
    EXPECT_TRUE(State()->m_bRecording);
    EXPECT_EQ(CountCalls(recordingtest::WaveInCall::Reset), 0u);
    // The buffers still come back and are queued again.
    size_t queued = CountCalls(recordingtest::WaveInCall::AddBuffer);
    Feed(LoudBuffer());
    EXPECT_EQ(CountCalls(recordingtest::WaveInCall::AddBuffer), queued + 1);
    EXPECT_TRUE(State()->m_bVoiceDetected);
    EXPECT_TRUE(pageCalls.empty());
    ASSERT_EQ(Call(control, u"PlayStopDoNothing"), S_OK);
    ASSERT_EQ(StopRecordDoNothing(), S_OK);
    EXPECT_FALSE(State()->m_bRecording);
}

TEST_F(PlaybackDuringRecording, ALimitReachedWhilePlayingDropsTheBufferAndEndsNothing) {
    struct Case {
        const char* what;
        std::vector<fixtures::Samples> before; // handed back and queued again
    };
    const Case cases[] = {
        {"six quiet buffers before speech", std::vector<fixtures::Samples>(5, QuietBuffer())},
        {"four quiet buffers after speech",
         {LoudBuffer(), QuietBuffer(), QuietBuffer(), QuietBuffer()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pageCalls.clear();
        ASSERT_EQ(Listen(u"f1", u"f2"), S_OK);
        ASSERT_TRUE(State()->m_bRecording);
        PlayLong(u"g");
        for (const fixtures::Samples& buffer : c.before)
            Feed(buffer);
        size_t queued = CountCalls(recordingtest::WaveInCall::AddBuffer);
        FeedAndSettle(QuietBuffer());
        EXPECT_EQ(CountCalls(recordingtest::WaveInCall::AddBuffer), queued);
        EXPECT_TRUE(pageCalls.empty());
        EXPECT_TRUE(State()->m_bRecording);
        EXPECT_EQ(CountCalls(recordingtest::WaveInCall::Reset), 0u);
        // Once the playback is gone the page's stop ends the capture.
        ASSERT_EQ(Call(control, u"PlayStopDoNothing"), S_OK);
        ASSERT_EQ(StopRecordDoNothing(), S_OK);
        EXPECT_FALSE(State()->m_bRecording);
        EXPECT_TRUE(pageCalls.empty());
        platform::testing::RemoveScriptedWaveIn();
        UseScriptedDevice();
    }
}

TEST_F(PlaybackDuringRecording, APlayRequestDuringACaptureTakesItsNamesForBothEnds) {
    struct Case {
        const char* what;
        const char16_t* method;
        // What the playback's end calls, then what the capture's end calls.
        std::vector<std::string> called;
        bool speech;
    };
    const Case cases[] = {
        {"PlayWaveFile, the capture ending without speech", u"PlayWaveFile", {"g", "g"}, false},
        {"PlayWaveFile, the capture ending after speech", u"PlayWaveFile", {"g", "f2"}, true},
        {"PlayWaveFileEx, the capture ending after speech", u"PlayWaveFileEx", {"g", "h"}, true},
        {"PlayWaveFileEx, the capture ending without speech", u"PlayWaveFileEx", {"g", "g"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pageCalls.clear();
        ASSERT_EQ(Listen(u"f1", u"f2"), S_OK);
        ASSERT_TRUE(State()->m_bRecording);
        UseFastFileOutput();
        std::vector<std::u16string> args = {Wide(shortWav), u"g"};
        if (std::u16string(c.method) == u"PlayWaveFileEx")
            args.push_back(u"h");
        ASSERT_EQ(Play(c.method, args), S_OK);
        ASSERT_TRUE(State()->m_bPlaying);
        EXPECT_STREQ(State()->m_strFunc1, "g");
        EXPECT_STREQ(State()->m_strFunc2, args.size() == 3 ? "h" : "f2");
        ASSERT_TRUE(PumpUntilPageCalls(1));
        EXPECT_EQ(PageCallNames(), std::vector<std::string>{c.called[0]});

        if (c.speech)
            Feed(LoudBuffer());
        for (int i = 0; i < (c.speech ? 4 : 6); ++i)
            Feed(QuietBuffer());
        EXPECT_FALSE(State()->m_bRecording);
        EXPECT_EQ(PageCallNames(), c.called);
    }
}

} // namespace
} // namespace playbacktest
