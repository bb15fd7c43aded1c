// The capture engine when the device itself fails: a reset that fails, a microphone that dies
// in the middle of a capture. The control's buffers live inside it, so nothing of the device
// may hold them once it has let them go.
#include "RecordingFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace recordingtest {
namespace {

using Calls_ = std::vector<WaveInCall>;
const WaveInCall Open = WaveInCall::Open, Reset = WaveInCall::Reset, Close = WaveInCall::Close;

std::string SystemText(MMRESULT code) {
    char text[100] = "";
    waveInGetErrorText(code, text, sizeof(text));
    return text;
}

class DeviceFault : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        UseScriptedDevice();
    }
    Calls_ CallsSince(size_t before) const {
        Calls_ calls = script->Calls();
        return Calls_(calls.begin() + static_cast<long>(before), calls.end());
    }
};

TEST_F(DeviceFault, AResetFailingTwiceLeavesTheDeviceNoBufferOfTheDestroyedControl) {
    IDispatch* owned = MakeOwnedControl();
    ASSERT_NE(owned, nullptr);
    CSonavelCtrl* state = Ctrl(owned);
    ASSERT_EQ(Call(owned, u"CompelWaveIn", {testsupport::Arg(u"f1"), testsupport::Arg(u"f2")}),
              S_OK);
    Feed(QuietBuffer(), kBuffer, state);
    script->FailCall(Reset, MMSYSERR_ERROR, 1);
    script->FailCall(Reset, MMSYSERR_ERROR, 2);
    ASSERT_EQ(Call(owned, u"StopRecordDoNothing"), S_OK);
    EXPECT_NE(state->m_hWaveIn, nullptr) << "a failed reset leaves the device open";

    // The destruction's reset fails again; the device gave the buffers back all the same, so
    // it can be closed before the buffers go.
    size_t before = script->Calls().size();
    Destroy(owned);
    EXPECT_EQ(CallsSince(before), Calls_({Reset, Close}));

    // The microphone delivers: no device is left to write into the freed buffers.
    script->Fill(LoudBuffer());
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(script->PendingSteps(), 1u);
}

// A microphone unplugged mid-capture hands its buffers back and refuses them again: the
// control says so once and ends the capture as the silence would have ended it.
TEST_F(DeviceFault, AMicrophoneFailingMidCaptureIsReportedOnceAndEndsTheCaptureAsTheSilenceWould) {
    struct Case {
        const char* what;
        bool save;
        bool speech;
        bool playing;
        const char* callback;
    };
    const Case cases[] = {
        {"listening, before speech", false, false, false, "f1"},
        {"saving, after speech", true, true, false, "f2"},
        {"saving, after speech, a playback open", true, true, true, "f2"},
    };
    const int kPartial = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.texts.clear();
        page.script.invocations.clear();
        mp3AtF2 = false;
        ASSERT_EQ(c.save ? Record() : Listen(), S_OK);
        Feed(c.speech ? LoudBuffer() : QuietBuffer());
        State()->m_bPlaying = c.playing;
        size_t before = script->Calls().size();
        Samples partial = c.speech ? LoudBuffer() : QuietBuffer();
        partial.resize(kPartial);
        script->Fail(partial);
        EXPECT_TRUE(PumpUntil([&] { return !State()->m_bRecording; }, 3000))
            << "the capture never ends";
        State()->m_bPlaying = false;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{SystemText(MMSYSERR_NODRIVER)});
        EXPECT_EQ(CallsSince(before), Calls_({Reset, Close}));
        EXPECT_EQ(State()->m_hWaveIn, nullptr);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.callback});
        if (c.save) {
            // The recording holds what the microphone gave before it failed.
            EXPECT_TRUE(mp3AtF2);
            WavFile wav = ReadWav(ReadData("temp.wav"));
            EXPECT_TRUE(wav.valid);
            EXPECT_EQ(wav.dataSize, static_cast<uint32_t>(kBuffer + kPartial));
        }
        // The other buffers came back dropped, and nothing more is shown.
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(boxes.texts.size(), 1u);

        // A working microphone records again.
        before = script->Calls().size();
        ASSERT_EQ(Listen(), S_OK);
        EXPECT_EQ(CallsSince(before).front(), Open);
        Feed(QuietBuffer());
        EXPECT_EQ(State()->m_nSilentBuffers, 1);
        ASSERT_EQ(StopRecordDoNothing(), S_OK);
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
}

using FileMicrophone = RecordingTest;

// The reason goes to standard error; the page's user sees the system's text, as for any
// microphone that cannot be opened.
TEST_F(FileMicrophone, AFileItCannotPlayShowsTheDevicesTextAndNamesTheFileOnStandardError) {
    std::string bytes = fixtures::WavBytes(std::string(4000, '\0'), 8000, 1, 32);
    bytes[20] = 3; // IEEE float
    std::string path = RootPath("float.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
    winmmtest::ScopedEnv microphone("SONAVEL_WAVEIN", "file:" + path);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Record(), S_OK);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{SystemText(MMSYSERR_ERROR)});
    EXPECT_NE(said.find("[WaveIn] file:" + path + ": not a PCM WAV file (format 3)\n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(State()->m_bRecording);
    EXPECT_TRUE(Calls().empty());
}

} // namespace
} // namespace recordingtest
