// Whole recordings from a microphone that plays a sound fixture: speech then silence, silence
// only, a pause inside the speech, listening only, and a control destroyed while it records.
#include "RecordingFixture.h"

#include <gtest/gtest.h>

namespace recordingtest {
namespace {

using fixtures::Join;
using fixtures::Silence;

// The bytes of buffers first..last (counted from 0) of a sound.
std::string BuffersOf(const Samples& sound, size_t first, size_t last) {
    Samples all = Join({sound, Silence((last + 1) * kBuffer)});
    return std::string(all.begin() + first * kBuffer, all.begin() + (last + 1) * kBuffer);
}

// Checks temp.wav holds exactly `samples` in the control's layout.
void ExpectWav(const std::string& bytes, const std::string& samples) {
    WavFile wav = ReadWav(bytes);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.fileSize, 46 + samples.size());
    EXPECT_EQ(wav.riffSize, 38 + samples.size());
    EXPECT_EQ(wav.fmtSize, 18u);
    EXPECT_EQ(wav.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wav.format.nChannels, 1);
    EXPECT_EQ(wav.format.nSamplesPerSec, 8000u);
    EXPECT_EQ(wav.format.nAvgBytesPerSec, 8000u);
    EXPECT_EQ(wav.format.nBlockAlign, 1);
    EXPECT_EQ(wav.format.wBitsPerSample, 8);
    EXPECT_EQ(wav.format.cbSize, 0);
    EXPECT_EQ(wav.dataSize, samples.size());
    EXPECT_TRUE(wav.samples == samples) << "the samples differ from the captured buffers";
}

using RecordingFlow = RecordingTest;

TEST_F(RecordingFlow, SpeechThenSilenceIsSavedConvertedAndThenReported) {
    // Two quiet buffers, three of speech, then silence.
    Samples sound = Join({Silence(2 * kBuffer), fixtures::Bursts(3 * kBuffer, 300, 200)});
    UseMicrophone(sound);
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(PumpUntilCalls(1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_TRUE(mp3AtF2) << "the page was called before temp.mp3 was made";
    EXPECT_FALSE(State()->m_bRecording);
    EXPECT_FALSE(State()->m_bVoiceDetected);
    EXPECT_EQ(State()->m_hWavFile, nullptr);
    EXPECT_TRUE(boxes.texts.empty());

    // From the first loud buffer (2) to the third quiet one after the speech (7).
    ExpectWav(ReadData("temp.wav"), BuffersOf(sound, 2, 7));
    Mp3Facts mp3 = ExamineMp3(DataPath("temp.mp3"), Root());
    EXPECT_EQ(mp3.kbps, 32);
    EXPECT_NEAR(mp3.seconds, 6 * 0.5, 0.1);
}

TEST_F(RecordingFlow, SpeechInTheFirstBufferIsSavedFromIt) {
    Samples sound = fixtures::Tone(kBuffer, 300, 60);
    UseMicrophone(sound);
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(PumpUntilCalls(1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    ExpectWav(ReadData("temp.wav"), BuffersOf(sound, 0, 3));
}

TEST_F(RecordingFlow, SilenceEndsTheCaptureWithoutTouchingAnEarlierRecording) {
    WriteData("temp.wav", "earlier wav");
    WriteData("temp.mp3", "earlier mp3");
    UseMicrophone(Silence(kBuffer));
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(PumpUntilCalls(1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"f1"});
    EXPECT_FALSE(State()->m_bRecording);
    EXPECT_EQ(State()->m_hWavFile, nullptr);
    EXPECT_EQ(ReadData("temp.wav"), "earlier wav");
    EXPECT_EQ(ReadData("temp.mp3"), "earlier mp3");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(RecordingFlow, APauseOfThreeQuietBuffersInsideTheSpeechIsKept) {
    // Loud, three quiet, loud: the counter starts again, all five are written, and so are the
    // three quiet buffers before the fourth ends the capture.
    Samples sound = Join({LoudBuffer(), Silence(3 * kBuffer), LoudBuffer()});
    UseMicrophone(sound);
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(PumpUntilCalls(1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    ExpectWav(ReadData("temp.wav"), BuffersOf(sound, 0, 7));
}

TEST_F(RecordingFlow, ListeningMakesTheSameDecisionsWithoutAnyFile) {
    struct Case {
        const char* what;
        Samples sound;
        const char* called;
    };
    const Case cases[] = {
        {"speech then silence", Join({Silence(kBuffer), LoudBuffer()}), "f2"},
        {"silence", Silence(kBuffer), "f1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page.script.invocations.clear();
        UseMicrophone(c.sound);
        ASSERT_EQ(Listen(), S_OK);
        ASSERT_TRUE(PumpUntilCalls(1));
        EXPECT_EQ(Calls(), std::vector<std::string>{c.called});
        EXPECT_FALSE(State()->m_bSaveToFile);
        EXPECT_EQ(State()->m_hWavFile, nullptr);
        EXPECT_FALSE(PathExists(DataPath("temp.wav")));
        EXPECT_FALSE(PathExists(DataPath("temp.mp3")));
    }
}

TEST_F(RecordingFlow, DestroyingTheControlWhileItRecordsSpeechFinishesAndConvertsIt) {
    UseScriptedDevice();
    IDispatch* owned = MakeOwnedControl();
    ASSERT_NE(owned, nullptr);
    ASSERT_EQ(Call(owned, u"RecordToTempFile", {testsupport::Arg(u"f1"), testsupport::Arg(u"f2")}),
              S_OK);
    CSonavelCtrl* state = Ctrl(owned);
    Samples speech = fixtures::Bursts(3 * kBuffer, 300, 200);
    for (int i = 0; i < 3; ++i)
        Feed(Samples(speech.begin() + i * kBuffer, speech.begin() + (i + 1) * kBuffer), kBuffer,
             state);
    Destroy(owned);
    EXPECT_TRUE(Calls().empty());
    ExpectWav(ReadData("temp.wav"), std::string(speech.begin(), speech.end()));
    Mp3Facts mp3 = ExamineMp3(DataPath("temp.mp3"), Root());
    EXPECT_NEAR(mp3.seconds, 1.5, 0.1);
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace recordingtest
