// Playback through the control, as a page drives it: WAV, MP3 and plr files rendered to a WAV
// file (fast) or to the paced null output, the page called back through the graph's message,
// the failures, stopping, pausing, requests while playing, the graph's other messages, and the
// control or its player going away while playing.
#include "PlaybackFixture.h"
#include "PlayerTestSupport.h"
#include "com/ComInit.h"
#include "graph/DShow.h"
#include "playback/MemoryPlayer.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <fstream>

namespace playbacktest {
namespace {

using fixtures::Samples;

const UINT kGraphNotify = 0x40D;

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Half a second of a tone, 8 kHz 8-bit mono.
Samples ShortTone() {
    return fixtures::Tone(4000, 440, 60);
}

class ControlPlayback : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        wav = MakeWav("tone.wav", ShortTone());
        mp3 = MakeMp3("tone.mp3", fixtures::Tone(8000, 300, 70));
        // Long enough never to end by itself within a test.
        longWav = MakeWav("long.wav", fixtures::Tone(8000 * 60, 200, 40));
    }
    // Plays path with func, expecting the playback to start and to call func once when done.
    void PlayToTheEnd(const std::string& path, const char16_t* func = u"f1") {
        size_t before = pageCalls.size();
        ASSERT_EQ(PlayWaveFile(path, func), S_OK);
        ASSERT_TRUE(State()->m_bPlaying) << path;
        ASSERT_TRUE(PumpUntilPageCalls(before + 1)) << path;
    }
    void ExpectPlayedWav(const Samples& samples) {
        Wave played = Played();
        ASSERT_TRUE(played.valid);
        EXPECT_EQ(played.formatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(played.channels, 1);
        EXPECT_EQ(played.rate, 8000u);
        EXPECT_EQ(played.bits, 8);
        EXPECT_TRUE(played.data == std::string(samples.begin(), samples.end()))
            << "played " << played.data.size() << " bytes of " << samples.size();
    }
    void ExpectPlayedAsDecoded(const std::string& mp3Path) {
        Wave played = Played(), decoded = Decoded(mp3Path);
        ASSERT_TRUE(played.valid);
        ASSERT_TRUE(decoded.valid);
        EXPECT_EQ(played.channels, decoded.channels);
        EXPECT_EQ(played.rate, decoded.rate);
        EXPECT_EQ(played.bits, decoded.bits);
        EXPECT_EQ(played.data.size(), decoded.data.size());
        EXPECT_TRUE(played.data == decoded.data) << "the PCM differs from mpg123's";
    }

    std::string wav, mp3, longWav;
};

TEST_F(ControlPlayback, EachKindOfFileRendersItsPcmAndCallsBackThroughTheGraphsMessage) {
    const std::string plr = MakePlr("tone.plr", mp3);
    // A name in code page 936 (made here in UTF-8, as the platform stores it).
    const std::string chinese = RootPath("\xE5\xBD\x95\xE9\x9F\xB3.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(chinese, testsupport::ReadFileBytes(wav)));
    const std::string upper = RootPath("TONE.WAV");
    ASSERT_TRUE(testsupport::WriteFileBytes(upper, testsupport::ReadFileBytes(wav)));
    struct Case {
        const char* what;
        std::u16string path;
        bool mpeg;
    };
    const Case cases[] = {
        {"a WAV", Wide(wav), false},
        {"a WAV of upper-case name", Wide(upper), false},
        {"an MP3", Wide(mp3), true},
        {"a plr made by plrtool from the MP3", Wide(plr), true},
        {"a WAV whose name is in code page 936", Wide(RootPath("")) + u"\u5F55\u97F3.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char16_t* method : {u"PlayWaveFile", u"PlayWaveFileEx"}) {
            pageCalls.clear();
            ForgetPlayed();
            std::vector<std::u16string> args = {c.path, u"f1"};
            if (std::u16string(method) == u"PlayWaveFileEx")
                args.push_back(u"f2");
            ASSERT_EQ(Play(method, args), S_OK);
            EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0);
            EXPECT_TRUE(State()->m_bPlaying);
            // Nothing is called before the graph's message arrives.
            EXPECT_TRUE(pageCalls.empty());
            ASSERT_TRUE(PumpUntilPageCalls(1));
            PumpFor(50);
            ASSERT_EQ(PageCallNames(), std::vector<std::string>{"f1"});
            EXPECT_TRUE(pageCalls[0].onPageThread);
            EXPECT_EQ(pageCalls[0].message, kGraphNotify);
            EXPECT_FALSE(State()->m_bPlaying);
            if (c.mpeg)
                ExpectPlayedAsDecoded(mp3);
            else
                ExpectPlayedWav(ShortTone());
        }
    }
    EXPECT_TRUE(LogMessages().empty());
}

TEST_F(ControlPlayback, EachKindOfFileEndsThroughTheGraphsMessageOnThePacedOutput_Waits) {
    UsePacedNullOutput();
    const std::string plr = MakePlr("tone.plr", mp3);
    for (const std::string& path : {wav, mp3, plr}) {
        SCOPED_TRACE(path);
        pageCalls.clear();
        PlayToTheEnd(path);
        PumpFor(20);
        ASSERT_EQ(PageCallNames(), std::vector<std::string>{"f1"});
        EXPECT_TRUE(pageCalls[0].onPageThread);
        EXPECT_EQ(pageCalls[0].message, kGraphNotify);
        EXPECT_FALSE(State()->m_bPlaying);
    }
}

TEST_F(ControlPlayback, ThePlayTempMethodsPlayTheRecordingsMp3) {
    // Two quiet buffers, three of speech, then the microphone's silence.
    UseMicrophone(fixtures::Join({fixtures::Silence(2 * recordingtest::kBuffer),
                                  fixtures::Bursts(3 * recordingtest::kBuffer, 300, 200)}));
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(PumpUntilPageCalls(1));
    ASSERT_EQ(PageCallNames(), std::vector<std::string>{"f2"});
    const std::string recording = DataPath("temp.mp3");
    struct Case {
        const char16_t* method;
        std::vector<std::u16string> args;
    };
    const Case cases[] = {{u"PlayTempFile", {u"g"}}, {u"PlayTempFileEx", {u"g", u"h"}}};
    for (const Case& c : cases) {
        pageCalls.clear();
        ForgetPlayed();
        ASSERT_EQ(Play(c.method, c.args), S_OK);
        EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0);
        ASSERT_TRUE(PumpUntilPageCalls(1));
        PumpFor(20);
        EXPECT_EQ(PageCallNames(), std::vector<std::string>{"g"});
        EXPECT_EQ(pageCalls[0].message, kGraphNotify);
        ExpectPlayedAsDecoded(recording);
    }
}

TEST_F(ControlPlayback, PlrDescramblingDependsOnTheExtensionAndTheLength) {
    // An MP3 of 1000 bytes or less: as a plr it is played unchanged.
    const std::string small = MakeMp3("small.mp3", fixtures::Tone(2000, 300, 70), "-b 8 -t");
    const std::string smallBytes = testsupport::ReadFileBytes(small);
    ASSERT_LE(smallBytes.size(), 1000u);
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("small.plr"), smallBytes));
    PlayToTheEnd(RootPath("small.plr"));
    ExpectPlayedAsDecoded(small);

    // A scrambled file named .mp3 is not unscrambled: it does not render the original.
    const std::string scrambledMp3 = RootPath("scrambled.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(scrambledMp3,
                                            testsupport::ReadFileBytes(MakePlr("tone.plr", mp3))));
    ForgetPlayed();
    pageCalls.clear();
    ASSERT_EQ(PlayWaveFile(scrambledMp3), S_OK);
    if (State()->m_bPlaying) {
        ASSERT_TRUE(PumpUntilPageCalls(1));
        EXPECT_FALSE(Played().data == Decoded(mp3).data);
    }
}

TEST_F(ControlPlayback, AFailedStartIsLoggedAndReportedAndTheNextRequestPlays) {
    const std::string wave = RootPath("x.wave");
    ASSERT_TRUE(testsupport::WriteFileBytes(wave, testsupport::ReadFileBytes(wav)));
    const std::string garbage = RootPath("garbage.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(garbage, std::string(30000, '\x6B')));
    // A Linux file whose name Windows refuses: it is never opened.
    const std::string refused = RootPath("a?b.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(refused, testsupport::ReadFileBytes(wav)));
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"a .wave file", wave},  {"an .ogg path", RootPath("x.ogg")},
        {"no extension", "abc"}, {"a missing file", RootPath("missing.wav")},
        {"an empty path", ""},   {"an MP3 without a frame", garbage},
        {"a name Windows refuses", refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool ex : {false, true}) {
            pageCalls.clear();
            testsupport::WriteFileBytes(DataPath("errorDebug.log"), "");
            if (ex)
                ASSERT_EQ(Play(u"PlayWaveFileEx", {Wide(c.path), u"f1", u"f2"}), S_OK);
            else
                ASSERT_EQ(Play(u"PlayWaveFile", {Wide(c.path), u"f1"}), S_OK);
            EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1);
            EXPECT_FALSE(State()->m_bPlaying);
            EXPECT_EQ(LogMessages(), std::vector<std::string>{"failed to play file " + c.path});
            // The Ex method calls f2 at once; f1 is never called for this request.
            EXPECT_EQ(PageCallNames(),
                      ex ? std::vector<std::string>{"f2"} : std::vector<std::string>{});
            PumpFor(20);
            EXPECT_EQ(PageCallNames().size(), ex ? 1u : 0u);
            // The stop methods and a stray message leave the report as it is.
            PostGraphNotify();
            ASSERT_EQ(Call(control, u"PlayStop"), S_OK);
            PumpFor(20);
            EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1);

            pageCalls.clear();
            PlayToTheEnd(wav, u"g");
            EXPECT_EQ(PageCallNames(), std::vector<std::string>{"g"});
            EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0);
        }
    }
}

// A speaker that fails in the middle (the output file meets a full disk): the graph aborts and
// completes, the page is called once through the graph's message, as at a normal end, but the
// playback is reported as failed (error code and log line, as a failed start), and the next
// request plays and clears the report.
TEST_F(ControlPlayback, AnOutputFailingMidPlaybackIsReportedWithOneCallAndTheNextRequestPlays) {
    const std::string longMp3 = MakeMp3("long.mp3", fixtures::Tone(8000 * 20, 300, 70));
    for (const std::string& path : {longWav, longMp3}) {
        SCOPED_TRACE(path);
        pageCalls.clear();
        ForgetPlayed();
        testsupport::WriteFileBytes(DataPath("errorDebug.log"), "");
        {
            FileSizeLimit full(100000);
            ASSERT_TRUE(full.Active());
            ASSERT_EQ(PlayWaveFile(path), S_OK);
            ASSERT_TRUE(State()->m_bPlaying);
            EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0) << "it started";
            ASSERT_TRUE(PumpUntilPageCalls(1)) << "the failed output ends the playback";
            PumpFor(100);
        }
        ASSERT_EQ(PageCallNames(), std::vector<std::string>{"f1"});
        EXPECT_EQ(pageCalls[0].message, kGraphNotify);
        EXPECT_FALSE(State()->m_bPlaying);
        EXPECT_EQ(State()->m_pPlayer->GetMediaEvent(), nullptr);
        EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1);
        EXPECT_EQ(LogMessages(), std::vector<std::string>{"failed to play file " + path});
        const size_t played = testsupport::ReadFileBytes(RootPath("played.wav")).size();
        EXPECT_GT(played, 90000u) << "the output wrote until the disk was full";
        EXPECT_LE(played, 100000u);

        ForgetPlayed();
        pageCalls.clear();
        PlayToTheEnd(wav, u"g");
        EXPECT_EQ(PageCallNames(), std::vector<std::string>{"g"});
        EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0);
        EXPECT_EQ(LogMessages(), std::vector<std::string>{"failed to play file " + path});
        ExpectPlayedWav(ShortTone());
    }
}

TEST_F(ControlPlayback, PlayTempFileBeforeAnyRecordingLogsTheFullTempPath) {
    for (const char16_t* method : {u"PlayTempFile", u"PlayTempFileEx"}) {
        pageCalls.clear();
        testsupport::WriteFileBytes(DataPath("errorDebug.log"), "");
        std::vector<std::u16string> args = {u"f1"};
        if (std::u16string(method) == u"PlayTempFileEx")
            args.push_back(u"f2");
        ASSERT_EQ(Play(method, args), S_OK);
        EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1);
        EXPECT_EQ(LogMessages(),
                  std::vector<std::string>{"failed to play file C:/Pelorant/temp.mp3"});
        EXPECT_EQ(PageCallNames(),
                  args.size() == 2 ? std::vector<std::string>{"f2"} : std::vector<std::string>{});
    }
}

TEST_F(ControlPlayback, PlayStopCallsTheFirstNameOnceAndTheCompletionNothingMore) {
    struct Case {
        const char* what;
        const char16_t* stop;
        bool paused;
        std::vector<std::string> called;
    };
    const Case cases[] = {
        {"PlayStop", u"PlayStop", false, {"f1"}},
        {"PlayStop while paused", u"PlayStop", true, {"f1"}},
        {"PlayStopDoNothing", u"PlayStopDoNothing", false, {}},
        {"PlayStopDoNothing while paused", u"PlayStopDoNothing", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pageCalls.clear();
        // The fast output may well have finished already: its completion is then queued.
        ASSERT_EQ(PlayWaveFile(wav), S_OK);
        ASSERT_TRUE(State()->m_bPlaying);
        if (c.paused) {
            ASSERT_EQ(Call(control, u"PlayPauseResum"), S_OK);
            EXPECT_TRUE(State()->m_bPaused);
        }
        ASSERT_EQ(Call(control, c.stop), S_OK);
        EXPECT_FALSE(State()->m_bPlaying);
        EXPECT_EQ(PageCallNames(), c.called);
        PumpFor(100);
        EXPECT_EQ(PageCallNames(), c.called);
        EXPECT_EQ(Ctrl(control)->m_pPlayer->GetMediaEvent(), nullptr);
        if (c.paused) {
            // Nothing plays: no change.
            ASSERT_EQ(Call(control, u"PlayPauseResum"), S_OK);
            EXPECT_TRUE(State()->m_bPaused);
        }
    }
}

TEST_F(ControlPlayback, PauseAndResumeHoldTheCompletionWhilePaused_Waits) {
    UsePacedNullOutput();
    const std::string second = MakeWav("second.wav", fixtures::Tone(8000, 440, 60));
    ASSERT_EQ(PlayWaveFile(second), S_OK);
    PumpFor(200);
    ASSERT_EQ(Call(control, u"PlayPauseResum"), S_OK);
    EXPECT_TRUE(State()->m_bPaused);
    PumpFor(50);
    const REFERENCE_TIME pausedAt = PlaybackClockTime();
    EXPECT_GT(pausedAt, 0);
    // Paused longer than the whole second the file lasts: nothing is rendered and it does not
    // end.
    PumpFor(1500);
    EXPECT_EQ(PlaybackClockTime(), pausedAt);
    EXPECT_TRUE(pageCalls.empty());
    EXPECT_TRUE(State()->m_bPlaying);
    ASSERT_EQ(Call(control, u"PlayPauseResum"), S_OK);
    EXPECT_FALSE(State()->m_bPaused);
    ASSERT_TRUE(PumpUntilPageCalls(1));
    EXPECT_EQ(PageCallNames(), std::vector<std::string>{"f1"});
    EXPECT_EQ(pageCalls[0].message, kGraphNotify);
}

TEST_F(ControlPlayback, APlayRequestWhilePlayingIsIgnoredCompletely) {
    ASSERT_EQ(Play(u"PlayWaveFileEx", {Wide(wav), u"f1", u"f2"}), S_OK);
    ASSERT_TRUE(State()->m_bPlaying);
    testsupport::WriteFileBytes(DataPath("errorDebug.log"), "");
    ASSERT_EQ(Play(u"PlayWaveFileEx", {u"x.ogg", u"g", u"h"}), S_OK);
    ASSERT_EQ(Play(u"PlayTempFile", {u"g"}), S_OK);
    ASSERT_EQ(PlayWaveFile(mp3, u"h"), S_OK);
    EXPECT_STREQ(State()->m_strFunc1, "f1");
    EXPECT_STREQ(State()->m_strFunc2, "f2");
    EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0);
    EXPECT_TRUE(LogMessages().empty());
    EXPECT_TRUE(pageCalls.empty());
    ASSERT_TRUE(PumpUntilPageCalls(1));
    PumpFor(50);
    EXPECT_EQ(PageCallNames(), std::vector<std::string>{"f1"});
    ExpectPlayedWav(ShortTone());
}

TEST_F(ControlPlayback, APlaybackStartedFromTheCompletionCallbackPlays) {
    onCall["f1"] = [this] {
        EXPECT_FALSE(State()->m_bPlaying);
        ForgetPlayed();
        EXPECT_EQ(PlayWaveFile(mp3, u"g"), S_OK);
        EXPECT_TRUE(State()->m_bPlaying);
    };
    ASSERT_EQ(PlayWaveFile(wav), S_OK);
    ASSERT_TRUE(PumpUntilPageCalls(2));
    EXPECT_EQ(PageCallNames(), (std::vector<std::string>{"f1", "g"}));
    EXPECT_FALSE(State()->m_bPlaying);
    ExpectPlayedAsDecoded(mp3);
}

TEST_F(ControlPlayback, GraphMessagesWithoutACompletionNeitherStopNorCall) {
    UsePacedNullOutput();
    ASSERT_EQ(PlayWaveFile(longWav), S_OK);
    ASSERT_TRUE(State()->m_bPlaying);
    // Events other than the completion, each with its message.
    IMediaEventSink* sink = nullptr;
    ASSERT_EQ(State()->m_pPlayer->GetMediaEvent()->QueryInterface(IID_IMediaEventSink,
                                                                  reinterpret_cast<void**>(&sink)),
              S_OK);
    for (LONG code : {EC_CLOCK_CHANGED, EC_PAUSED, EC_USER + 1})
        EXPECT_EQ(sink->Notify(code, 0, 0), S_OK);
    sink->Release();
    // Messages whose events were already fetched.
    PostGraphNotify();
    PostGraphNotify();
    PumpFor(200);
    EXPECT_TRUE(State()->m_bPlaying);
    EXPECT_TRUE(pageCalls.empty());

    // After either stop a late message does nothing.
    for (const char16_t* stop : {u"PlayStopDoNothing", u"PlayStop"}) {
        pageCalls.clear();
        if (!State()->m_bPlaying) {
            ASSERT_EQ(PlayWaveFile(longWav), S_OK);
        }
        ASSERT_EQ(Call(control, stop), S_OK);
        size_t called = pageCalls.size();
        PostGraphNotify();
        PumpFor(100);
        EXPECT_EQ(pageCalls.size(), called);
        EXPECT_FALSE(State()->m_bPlaying);
    }
}

TEST_F(ControlPlayback, DestroyingTheControlWhilePlayingStopsItAndCallsNothing) {
    UsePacedNullOutput();
    const int threads = playertest::ThreadCount();
    IDispatch* owned = MakeOwnedControl();
    ASSERT_NE(owned, nullptr);
    ASSERT_EQ(
        Call(owned, u"PlayWaveFile", {testsupport::Arg(Wide(longWav)), testsupport::Arg(u"f1")}),
        S_OK);
    ASSERT_TRUE(Ctrl(owned)->m_bPlaying);
    const int apartment = platform::ComInitCount();
    Destroy(owned);
    PumpFor(100);
    EXPECT_TRUE(pageCalls.empty());
    EXPECT_EQ(platform::ComInitCount(), apartment - 1);
    EXPECT_LE(playertest::WaitForThreadCount(threads), threads);
}

TEST_F(ControlPlayback, AHundredPlayAndStopCyclesLeaveNothingBehind) {
    // One playback first: threads the platform keeps for good have started by then.
    PlayToTheEnd(wav);
    const int threads = playertest::ThreadCount();
    const int apartment = platform::ComInitCount();
    for (int i = 0; i < 100; ++i) {
        pageCalls.clear();
        ASSERT_EQ(PlayWaveFile(i % 2 ? mp3 : wav), S_OK);
        ASSERT_TRUE(State()->m_bPlaying) << i;
        ASSERT_EQ(Call(control, i % 3 ? u"PlayStop" : u"PlayStopDoNothing"), S_OK);
        EXPECT_EQ(pageCalls.size(), i % 3 ? 1u : 0u);
    }
    PumpFor(50);
    EXPECT_EQ(platform::ComInitCount(), apartment);
    EXPECT_LE(playertest::WaitForThreadCount(threads), threads);
}

} // namespace
} // namespace playbacktest
