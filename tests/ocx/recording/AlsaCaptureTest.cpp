// A recording through the ALSA capture path: ALSA's file plugin reads the microphone's bytes
// from a file, or the tests' pipe plugin from this process, through a configuration of the
// test's own, so no sound card is needed.
#include "AlsaConfig.h"
#include "AlsaPipe.h"
#include "RecordingFixture.h"

#include <gtest/gtest.h>

namespace recordingtest {
namespace {

using AlsaCapture = RecordingTest;

TEST_F(AlsaCapture, SpeechFromAnAlsaPcmIsRecordedAndConverted) {
    Samples speech = fixtures::Bursts(2 * kBuffer, 160, 240);
    Samples sound =
        fixtures::Join({fixtures::Silence(kBuffer), speech, fixtures::Silence(6 * kBuffer)});
    std::string input = RootPath("microphone.raw");
    ASSERT_TRUE(testsupport::WriteFileBytes(input, std::string(sound.begin(), sound.end())));
    winmmtest::AlsaConfig config(Root(), winmmtest::AlsaConfig::FilePcm("sonavel_mic", input));
    winmmtest::ScopedEnv device("SONAVEL_WAVEIN", "alsa:sonavel_mic");

    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(State()->m_bRecording) << (boxes.texts.empty() ? "" : boxes.texts[0]);
    ASSERT_TRUE(PumpUntilCalls(1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_TRUE(mp3AtF2);
    WavFile wav = ReadWav(ReadData("temp.wav"));
    ASSERT_TRUE(wav.valid);
    // The speech and the three quiet buffers after it.
    EXPECT_TRUE(wav.samples ==
                std::string(speech.begin(), speech.end()) + std::string(3 * kBuffer, '\x80'));
    EXPECT_NEAR(ExamineMp3(DataPath("temp.mp3"), Root()).seconds, 2.5, 0.1);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(AlsaCapture, AMicrophoneUnpluggedAfterSpeechIsReportedAndTheRecordingIsKept) {
    winmmtest::PipeMicrophone microphone(Root(), SONAVEL_ALSA_PIPE_PLUGIN);
    winmmtest::ScopedEnv device("SONAVEL_WAVEIN", "alsa");
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(State()->m_bRecording) << (boxes.texts.empty() ? "" : boxes.texts[0]);
    Samples speech = fixtures::Bursts(2 * kBuffer, 160, 240);
    microphone.Say(std::string(speech.begin(), speech.end()));
    ASSERT_TRUE(PumpUntil([&] { return ReadWav(ReadData("temp.wav")).dataSize == 2u * kBuffer; }));
    microphone.Command("U");
    microphone.Say("u"); // wakes the device, which finds itself gone
    ASSERT_TRUE(PumpUntilCalls(1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_FALSE(State()->m_bRecording);
    char text[100] = "";
    waveInGetErrorText(MMSYSERR_NODRIVER, text, sizeof(text));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{text});
    EXPECT_TRUE(mp3AtF2);
    WavFile wav = ReadWav(ReadData("temp.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_TRUE(wav.samples == std::string(speech.begin(), speech.end()));
}

// A microphone unplugged in the middle of a buffer hands back an odd number of bytes: the data
// chunk counts them, and a pad byte the chunk does not count (but the RIFF chunk does) keeps
// the file's chunks on even offsets, as RIFF requires; the encoder reads it as it is.
TEST_F(AlsaCapture, AnOddLengthRecordingIsPaddedToAnEvenChunk) {
    winmmtest::PipeMicrophone microphone(Root(), SONAVEL_ALSA_PIPE_PLUGIN);
    winmmtest::ScopedEnv device("SONAVEL_WAVEIN", "alsa");
    ASSERT_EQ(Record(), S_OK);
    ASSERT_TRUE(State()->m_bRecording) << (boxes.texts.empty() ? "" : boxes.texts[0]);
    const size_t kOdd = 1001;
    Samples speech = fixtures::Bursts(2 * kBuffer + kOdd, 160, 240);
    microphone.Say(std::string(speech.begin(), speech.end()));
    ASSERT_TRUE(PumpUntil([&] {
        return microphone.Heard() && ReadWav(ReadData("temp.wav")).dataSize == 2u * kBuffer;
    }));
    microphone.Command("U");
    microphone.Say("u"); // wakes the device, which finds itself gone
    ASSERT_TRUE(PumpUntilCalls(1));
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_TRUE(mp3AtF2);
    WavFile wav = ReadWav(ReadData("temp.wav"));
    ASSERT_TRUE(wav.valid);
    ASSERT_EQ(wav.dataSize, 2 * kBuffer + kOdd);
    EXPECT_EQ(wav.riffSize, 38 + wav.dataSize + 1);
    EXPECT_EQ(wav.fileSize, 46 + wav.dataSize + 1);
    EXPECT_TRUE(wav.samples == std::string(speech.begin(), speech.end()) + std::string(1, '\0'))
        << "the samples, then one zero byte";
    EXPECT_NEAR(ExamineMp3(DataPath("temp.mp3"), Root()).seconds, (2 * kBuffer + kOdd) / 8000.0,
                0.1);
}

} // namespace
} // namespace recordingtest
