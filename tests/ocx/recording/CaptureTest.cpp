// The capture engine on the scripted device: what a start and a stop ask of the device, the
// stop without a callback, a start during a capture, failing device calls, buffers that come
// back after a stop or from another device, and the voice test's edges as a capture sees them.
#include "RecordingFixture.h"

#include "win32/Window.h"

#include <gtest/gtest.h>
#include <vector>

namespace recordingtest {
namespace {

using Calls_ = std::vector<WaveInCall>;
const WaveInCall Open = WaveInCall::Open, Prepare = WaveInCall::PrepareHeader,
                 Add = WaveInCall::AddBuffer, Start = WaveInCall::Start, Reset = WaveInCall::Reset,
                 Close = WaveInCall::Close;
const Calls_ kStart = {Open, Prepare, Add, Prepare, Add, Prepare, Add, Start};

std::string SystemText(MMRESULT code) {
    char text[100] = "";
    waveInGetErrorText(code, text, sizeof(text));
    return text;
}

Calls_ Concat(Calls_ a, const Calls_& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Capture : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        UseScriptedDevice();
    }
};

TEST_F(Capture, AStartQueuesTheThreeBuffersAndAStopBeforeSpeechOnlyClosesTheDevice) {
    ASSERT_EQ(Record(), S_OK);
    EXPECT_EQ(script->Calls(), kStart);
    CSonavelCtrl* state = State();
    EXPECT_TRUE(state->m_bRecording);
    EXPECT_NE(state->m_hWaveIn, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(state->m_waveHeaders[i].lpData,
                  reinterpret_cast<LPSTR>(state->m_captureBuffers[i]));
        EXPECT_EQ(state->m_waveHeaders[i].dwBufferLength, 4000u);
    }
    Feed(QuietBuffer());
    Feed(QuietBuffer());
    EXPECT_EQ(state->m_nSilentBuffers, 2);

    ASSERT_EQ(StopRecordDoNothing(), S_OK);
    // A buffer is queued again as it is (preparing a prepared header does not reach the
    // device).
    EXPECT_EQ(script->Calls(), Concat(kStart, {Add, Add, Reset, Close}));
    EXPECT_FALSE(state->m_bRecording);
    EXPECT_EQ(state->m_hWaveIn, nullptr);
    // The buffers the reset handed back are dropped, not queued again.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(CountCalls(Add), 5u);
    // Nothing runs any more: a second stop does nothing.
    ASSERT_EQ(StopRecordDoNothing(), S_OK);
    EXPECT_EQ(script->Calls().size(), kStart.size() + 4);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(PathExists(DataPath("temp.wav")));
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Capture, AStopWithoutCaptureCallsNoDevice) {
    ASSERT_EQ(StopRecordDoNothing(), S_OK);
    EXPECT_TRUE(script->Calls().empty());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Capture, AStopAfterSpeechFinishesAndConvertsTheRecordingWithoutCallingThePage) {
    ASSERT_EQ(Record(), S_OK);
    Samples speech = fixtures::Bursts(2 * kBuffer, 250, 250);
    Feed(Samples(speech.begin(), speech.begin() + kBuffer));
    Feed(Samples(speech.begin() + kBuffer, speech.end()));
    ASSERT_EQ(StopRecordDoNothing(), S_OK);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(State()->m_bVoiceDetected);
    WavFile wav = ReadWav(ReadData("temp.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.dataSize, 2u * kBuffer);
    EXPECT_TRUE(wav.samples == std::string(speech.begin(), speech.end()));
    EXPECT_NEAR(ExamineMp3(DataPath("temp.mp3"), Root()).seconds, 1.0, 0.1);
}

TEST_F(Capture, AStartDuringACaptureCallsNoDeviceButTheCaptureGoesOnWithTheNewNamesAndMode) {
    page.script.Define("g1");
    page.script.Define("g2");
    ASSERT_EQ(Record(), S_OK);
    Feed(QuietBuffer());
    size_t calls = script->Calls().size();
    ASSERT_EQ(Listen(u"g1", u"g2"), S_OK);
    EXPECT_EQ(script->Calls().size(), calls);
    EXPECT_STREQ(State()->m_strFunc1, "g1");
    EXPECT_STREQ(State()->m_strFunc2, "g2");
    EXPECT_FALSE(State()->m_bSaveToFile);
    EXPECT_TRUE(boxes.texts.empty());
    // The counter goes on: five more quiet buffers make the sixth.
    for (int i = 0; i < 5; ++i)
        Feed(QuietBuffer());
    EXPECT_EQ(Calls(), std::vector<std::string>{"g1"});
    EXPECT_EQ(CountCalls(Open), 1u);
}

TEST_F(Capture, TheVoiceTestUsesTheSensitivityInForceAndCountsEmptyBuffersAsQuiet) {
    for (short sensitivity : {0, 5}) {
        SCOPED_TRACE(sensitivity);
        ASSERT_EQ(Call(control, u"SetRecordValve", {testsupport::Arg(sensitivity)}), S_OK);
        const int t = 100 + 3 * sensitivity;
        Samples edges(kBuffer);
        for (int i = 0; i < kBuffer; ++i)
            edges[i] = static_cast<uint8_t>(i % 2 ? t : 256 - t);
        Samples lowLoud = edges, highLoud = edges;
        lowLoud.back() = static_cast<uint8_t>(t - 1);
        highLoud[kBuffer / 2] = static_cast<uint8_t>(257 - t);

        ASSERT_EQ(Listen(), S_OK);
        CSonavelCtrl* state = State();
        Feed(edges);
        EXPECT_FALSE(state->m_bVoiceDetected);
        EXPECT_EQ(state->m_nSilentBuffers, 1);
        Feed(LoudBuffer(), 0);
        EXPECT_FALSE(state->m_bVoiceDetected) << "a buffer of no bytes is quiet";
        EXPECT_EQ(state->m_nSilentBuffers, 2);
        Feed(lowLoud);
        EXPECT_TRUE(state->m_bVoiceDetected);
        EXPECT_EQ(state->m_nSilentBuffers, 0);
        Feed(edges);
        EXPECT_EQ(state->m_nSilentBuffers, 1);
        Feed(highLoud);
        EXPECT_EQ(state->m_nSilentBuffers, 0);
        ASSERT_EQ(StopRecordDoNothing(), S_OK);
    }
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Capture, AFailingStartShowsTheSystemsTextAndReleasesTheDevice) {
    struct Case {
        const char* what;
        WaveInCall call;
        int nth;
        MMRESULT code;
        Calls_ calls;
        bool recording;
    };
    const Case cases[] = {
        {"open", Open, 1, MMSYSERR_ALLOCATED, {Open}, false},
        {"second prepare",
         Prepare,
         2,
         MMSYSERR_NOMEM,
         {Open, Prepare, Add, Prepare, Reset, Close},
         false},
        {"third add",
         Add,
         3,
         MMSYSERR_INVALHANDLE,
         {Open, Prepare, Add, Prepare, Add, Prepare, Add, Reset, Close},
         false},
        // The capture counts as running, so that a stop closes the device.
        {"start", Start, 1, MMSYSERR_NODRIVER, kStart, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = platform::testing::InstallScriptedWaveIn();
        boxes.texts.clear();
        script->FailCall(c.call, c.code, c.nth);
        ASSERT_EQ(Record(), S_OK);
        EXPECT_EQ(script->Calls(), c.calls);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{SystemText(c.code)});
        EXPECT_EQ(boxes.types, std::vector<UINT>(boxes.texts.size(), MB_OK));
        boxes.types.clear();
        EXPECT_EQ(State()->m_mmResult, c.code);
        EXPECT_EQ(State()->m_bRecording, c.recording);
        EXPECT_EQ(State()->m_hWaveIn != nullptr, c.recording);
        ASSERT_EQ(StopRecordDoNothing(), S_OK);
        if (c.recording)
            EXPECT_EQ(script->Calls(), Concat(c.calls, {Reset, Close}));
        else
            EXPECT_EQ(script->Calls(), c.calls);
        EXPECT_FALSE(State()->m_bRecording);
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
    EXPECT_TRUE(Calls().empty());
}

// The device left open is closed by the next start before it opens another, or by the
// control's destruction.
TEST_F(Capture, AFailingResetOrCloseIsReportedTheStopGoesOnAndTheDeviceIsClosedLater) {
    struct Case {
        const char* what;
        WaveInCall call;
        MMRESULT code;
        Calls_ stop;
        bool startAgain;
    };
    const Case cases[] = {
        {"reset, then destruction", Reset, MMSYSERR_ERROR, {Reset}, false},
        {"close, then a new start", Close, WAVERR_STILLPLAYING, {Reset, Close}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = platform::testing::InstallScriptedWaveIn();
        boxes.texts.clear();
        page.script.invocations.clear();
        IDispatch* owned = MakeOwnedControl();
        ASSERT_NE(owned, nullptr);
        CSonavelCtrl* state = Ctrl(owned);
        ASSERT_EQ(
            Call(owned, u"RecordToTempFile", {testsupport::Arg(u"f1"), testsupport::Arg(u"f2")}),
            S_OK);
        Feed(LoudBuffer(), kBuffer, state);
        script->FailCall(c.call, c.code);
        size_t before = script->Calls().size();
        for (int i = 0; i < 4; ++i)
            Feed(QuietBuffer(), kBuffer, state);
        Calls_ calls = script->Calls();
        EXPECT_EQ(Calls_(calls.begin() + before, calls.end()), Concat({Add, Add, Add}, c.stop));
        EXPECT_EQ(boxes.texts, std::vector<std::string>{SystemText(c.code)});
        // The stop went on: the recording was finished and converted, then the page called.
        EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
        EXPECT_TRUE(mp3AtF2);
        EXPECT_EQ(ReadWav(ReadData("temp.wav")).dataSize, 4u * kBuffer);
        EXPECT_FALSE(state->m_bRecording);
        EXPECT_NE(state->m_hWaveIn, nullptr) << "the device is still open";

        before = script->Calls().size();
        if (c.startAgain) {
            ASSERT_EQ(
                Call(owned, u"CompelWaveIn", {testsupport::Arg(u"f1"), testsupport::Arg(u"f2")}),
                S_OK);
            calls = script->Calls();
            EXPECT_EQ(Calls_(calls.begin() + before, calls.end()), Concat({Reset, Close}, kStart));
            EXPECT_TRUE(state->m_bRecording);
            before = calls.size();
        }
        Destroy(owned);
        calls = script->Calls();
        EXPECT_EQ(Calls_(calls.begin() + before, calls.end()), Calls_({Reset, Close}));
        EXPECT_EQ(boxes.texts.size(), 1u) << "nothing more is reported";
    }
}

TEST_F(Capture, ANewCaptureStartedByTheCallbackCountsOnlyItsOwnBuffers) {
    // The page listens again as soon as it hears that nobody spoke.
    int restarts = 0;
    page.script.Define("f1", [&] {
        if (restarts++ == 0)
            Listen();
    });
    ASSERT_EQ(Listen(), S_OK);
    for (int i = 0; i < 6; ++i)
        Feed(QuietBuffer());
    ASSERT_EQ(Calls(), std::vector<std::string>{"f1"});
    ASSERT_TRUE(State()->m_bRecording);
    EXPECT_EQ(CountCalls(Open), 2u);

    // The reset handed the first device's two queued buffers back; their messages, and one
    // of a device that is not this control's, reach the new capture and are dropped.
    // The stray header is the test's own: the control's are queued on the device, whose
    // thread writes them.
    std::vector<BYTE> strayData(4000, 0x80);
    WAVEHDR stray{};
    stray.lpData = reinterpret_cast<LPSTR>(strayData.data());
    stray.dwBufferLength = stray.dwBytesRecorded = 4000;
    stray.dwFlags = WHDR_PREPARED | WHDR_DONE;
    ASSERT_TRUE(
        PostMessageA(State()->m_hWnd, MM_WIM_DATA, 0x5A5A, reinterpret_cast<LPARAM>(&stray)));
    size_t calls = script->Calls().size();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(script->Calls().size(), calls);
    EXPECT_EQ(State()->m_nSilentBuffers, 0);

    for (int i = 0; i < 5; ++i)
        Feed(QuietBuffer());
    EXPECT_TRUE(State()->m_bRecording);
    EXPECT_EQ(State()->m_nSilentBuffers, 5);
    Feed(QuietBuffer());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"f1", "f1"}));
    EXPECT_FALSE(State()->m_bRecording);
}

} // namespace
} // namespace recordingtest
