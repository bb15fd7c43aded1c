// temp.wav beyond the plain recording: a file left open by a capture that was switched to
// listening, finished by the next recording or by the control's destruction, and a file that
// cannot be made.
#include "RecordingFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace recordingtest {
namespace {

class WaveFile : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        UseScriptedDevice();
        page.script.Define("g1");
        page.script.Define("g2");
    }

    // A recording of `capturing` that hears `first` (opening temp.wav), is switched to listening
    // by a second start, hears one more loud buffer and ends with silence, calling g2: its
    // file stays open.
    void LeaveFileOpen(IDispatch* who, const Samples& first) {
        CSonavelCtrl* state = Ctrl(who);
        ASSERT_EQ(
            Call(who, u"RecordToTempFile", {testsupport::Arg(u"f1"), testsupport::Arg(u"f2")}),
            S_OK);
        Feed(first, kBuffer, state);
        ASSERT_NE(state->m_hWavFile, nullptr);
        ASSERT_EQ(Call(who, u"CompelWaveIn", {testsupport::Arg(u"g1"), testsupport::Arg(u"g2")}),
                  S_OK);
        Feed(LoudBuffer(), kBuffer, state);
        for (int i = 0; i < 4; ++i)
            Feed(QuietBuffer(), kBuffer, state);
        ASSERT_EQ(Calls(), std::vector<std::string>{"g2"});
        ASSERT_FALSE(state->m_bRecording);
        ASSERT_NE(state->m_hWavFile, nullptr) << "the listening stop does not finish the file";
        EXPECT_FALSE(PathExists(DataPath("temp.mp3")));
    }
};

TEST_F(WaveFile, TheNextRecordingWritesIntoAFileLeftOpenAndFinishesIt) {
    Samples first = fixtures::Tone(kBuffer, 500, 80);
    LeaveFileOpen(control, first);

    Samples second = fixtures::Bursts(kBuffer, 100, 100);
    ASSERT_EQ(Record(u"h1", u"h2"), S_OK);
    Feed(second);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"m_hFile Error!"});
    for (int i = 0; i < 4; ++i)
        Feed(QuietBuffer());
    EXPECT_EQ(State()->m_hWavFile, nullptr);
    // The first capture's first buffer, then the second's speech and three quiet buffers.
    WavFile wav = ReadWav(ReadData("temp.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.dataSize, 5u * kBuffer);
    EXPECT_EQ(wav.riffSize, 38u + 5 * kBuffer);
    EXPECT_EQ(wav.fileSize, 46u + 5 * kBuffer);
    std::string expected = std::string(first.begin(), first.end()) +
                           std::string(second.begin(), second.end()) +
                           std::string(3 * kBuffer, '\x80');
    EXPECT_TRUE(wav.samples == expected);
    EXPECT_NEAR(ExamineMp3(DataPath("temp.mp3"), Root()).seconds, 2.5, 0.1);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(WaveFile, TheDestructionFinishesAFileLeftOpenWithoutConvertingIt) {
    IDispatch* owned = MakeOwnedControl();
    ASSERT_NE(owned, nullptr);
    Samples first = fixtures::Tone(kBuffer, 500, 80);
    LeaveFileOpen(owned, first);
    Destroy(owned);
    WavFile wav = ReadWav(ReadData("temp.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.dataSize, 1u * kBuffer);
    EXPECT_EQ(wav.riffSize, 38u + kBuffer);
    EXPECT_EQ(wav.fileSize, 46u + kBuffer);
    EXPECT_TRUE(wav.samples == std::string(first.begin(), first.end()));
    EXPECT_FALSE(PathExists(DataPath("temp.mp3")));
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(WaveFile, AFileThatCannotBeMadeIsReportedAndTheCaptureGoesOnWithoutConversion) {
    // A directory stands where temp.wav would be.
    MakeDataDir();
    ASSERT_EQ(::mkdir(DataPath("temp.wav").c_str(), 0755), 0);
    ASSERT_EQ(Record(), S_OK);
    Feed(LoudBuffer());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"创建WAV文件失败!"});
    EXPECT_EQ(State()->m_hWavFile, nullptr);
    EXPECT_TRUE(State()->m_bRecording);
    Feed(LoudBuffer());
    for (int i = 0; i < 4; ++i)
        Feed(QuietBuffer());
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_EQ(boxes.texts.size(), 1u) << "no conversion ran, so no conversion failure either";
    EXPECT_FALSE(PathExists(DataPath("temp.mp3")));
    EXPECT_FALSE(PathExists(DataPath("errorDebug.log")));
}

// What a recording killed now would leave: every buffer written so far, with its sizes.
TEST_F(WaveFile, TemporaryWavReadWhileStillBeingWrittenIsValidUpToItsLastBuffer) {
    ASSERT_EQ(Record(), S_OK);
    Samples speech = fixtures::Bursts(3 * kBuffer, 250, 250);
    std::string fed;
    for (int k = 0; k < 3; ++k) {
        Samples buffer(speech.begin() + k * kBuffer, speech.begin() + (k + 1) * kBuffer);
        Feed(buffer);
        fed.append(buffer.begin(), buffer.end());
        WavFile wav = ReadWav(ReadData("temp.wav"));
        ASSERT_TRUE(wav.valid) << k;
        EXPECT_EQ(wav.dataSize, fed.size());
        EXPECT_EQ(wav.riffSize, 38 + fed.size());
        EXPECT_EQ(wav.fileSize, 46 + fed.size());
        EXPECT_TRUE(wav.samples == fed);
    }
    ASSERT_NE(State()->m_hWavFile, nullptr);
    ASSERT_EQ(StopRecordDoNothing(), S_OK);
}

TEST_F(WaveFile, AFullDiskLeavesTemporaryWavDescribingExactlyTheAudioThatReachedIt) {
    ASSERT_EQ(Record(), S_OK);
    Samples speech = fixtures::Bursts(8 * kBuffer, 250, 250);
    {
        // The disk fills 20,434 bytes into the audio; the capture runs on.
        winmmtest::FileSizeLimit full(20480);
        for (int k = 0; k < 8; ++k)
            Feed(Samples(speech.begin() + k * kBuffer, speech.begin() + (k + 1) * kBuffer));
        EXPECT_TRUE(State()->m_bRecording);
        ASSERT_EQ(StopRecordDoNothing(), S_OK);
    }
    WavFile wav = ReadWav(ReadData("temp.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.fileSize, 20480u);
    EXPECT_EQ(wav.riffSize, 20472u);
    EXPECT_EQ(wav.fmtSize, 18u);
    EXPECT_EQ(wav.dataSize, 20434u);
    EXPECT_TRUE(wav.samples == std::string(speech.begin(), speech.begin() + 20434));

    // With room again, the next recording is whole and converted.
    ASSERT_EQ(Record(), S_OK);
    Feed(LoudBuffer());
    for (int i = 0; i < 4; ++i)
        Feed(QuietBuffer());
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_TRUE(boxes.texts.empty());
    wav = ReadWav(ReadData("temp.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.dataSize, 4u * kBuffer);
    EXPECT_NEAR(ExamineMp3(DataPath("temp.mp3"), Root()).seconds, 2.0, 0.1);
}

} // namespace
} // namespace recordingtest
