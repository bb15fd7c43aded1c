// A recording through the ALSA capture path: ALSA's file plugin reads the microphone's bytes
// from a file, through a configuration of the test's own, so no sound card is needed.
#include "AlsaConfig.h"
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
    EXPECT_NEAR(InspectMp3(DataPath("temp.mp3"), Root()).seconds, 2.5, 0.1);
    EXPECT_TRUE(boxes.texts.empty());
}

} // namespace
} // namespace recordingtest
