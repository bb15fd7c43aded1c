#include "AudioOutputTestSupport.h"

#include "support/FileSizeLimit.h"

#include <chrono>
#include <sys/stat.h>

using namespace audiotest;
using platform::graph::audioout::AudioFormat;
using platform::graph::audioout::AudioOutput;

namespace {

class AudioOutputFileTest : public testsupport::TempRootTest {
protected:
    std::string Setting(const char* options = ",fast") const { return "file:" + Path() + options; }
    std::string Path() const { return RootPath("out.wav"); }
    std::string Written() const { return testsupport::ReadFileBytes(Path()); }
    static std::string Fmt(const AudioFormat& format) {
        return Bytes(format.waveFormat.data(), format.waveFormat.size());
    }
};

TEST_F(AudioOutputFileTest, WritesExactlyThePcmOfTheStreamInItsFormat) {
    WAVEFORMATEXTENSIBLE surround = Extensible(KSDATAFORMAT_SUBTYPE_PCM, 6, 48000, 32, 24, 0x3F);
    const struct {
        const char* name;
        AudioFormat format;
        size_t frames;
    } cases[] = {
        {"8-bit mono 8 kHz, an odd data chunk", FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8)), 4001},
        {"16-bit stereo 44.1 kHz", FormatOf(Wave(WAVE_FORMAT_PCM, 2, 44100, 16)), 44100},
        {"24-bit stereo", FormatOf(Wave(WAVE_FORMAT_PCM, 2, 48000, 24)), 1000},
        {"float stereo", FormatOf(Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 22050, 32)), 777},
        {"extensible six channels", FormatOf(surround), 480},
        {"nothing written", FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 16)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sound = Sound(c.format, c.frames);
        std::string expected = WavFile(Fmt(c.format), sound);
        {
            std::unique_ptr<AudioOutput> output;
            ASSERT_EQ(S_OK, OpenWith(Setting(), c.format, &output));
            // In pieces of unequal sizes, each a whole number of frames.
            size_t third = c.frames / 3 * c.format.blockAlign;
            EXPECT_EQ(S_OK, WriteAll(*output, sound.substr(0, third)));
            EXPECT_EQ(S_OK, WriteAll(*output, sound.substr(third, third * 2)));
            EXPECT_EQ(S_OK, WriteAll(*output, sound.substr(third * 3)));
            EXPECT_EQ(S_OK, output->Drain());
            EXPECT_EQ(c.frames, output->Position());
            EXPECT_EQ(expected, Written()) << "after the drain";
        }
        EXPECT_EQ(expected, Written()) << "after the close";
    }
}

TEST_F(AudioOutputFileTest, AStoppedPlaybackLeavesAWholeFileOfWhatWasPlayed) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    std::string sound = Sound(format, 3001);
    {
        std::unique_ptr<AudioOutput> output;
        ASSERT_EQ(S_OK, OpenWith(Setting(), format, &output));
        EXPECT_EQ(S_OK, WriteAll(*output, sound));
        output->Abort();
        EXPECT_EQ(S_FALSE, output->Drain());
    }
    EXPECT_EQ(WavFile(Fmt(format), sound), Written());
}

TEST_F(AudioOutputFileTest, EachOutputWritesTheFileAnew) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 2, 8000, 16));
    for (size_t frames : {8000u, 10u}) {
        std::unique_ptr<AudioOutput> output;
        ASSERT_EQ(S_OK, OpenWith(Setting(), format, &output));
        EXPECT_EQ(S_OK, WriteAll(*output, Sound(format, frames, (unsigned)frames)));
        EXPECT_EQ(S_OK, output->Drain());
    }
    EXPECT_EQ(WavFile(Fmt(format), Sound(format, 10, 10)), Written());
}

TEST_F(AudioOutputFileTest, DriveLetterPathsLandInTheMachineRoot) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    std::unique_ptr<AudioOutput> output;
    ASSERT_EQ(S_OK, OpenWith("file:C:/played.wav,fast", format, &output));
    EXPECT_EQ(S_OK, WriteAll(*output, Sound(format, 10)));
    output.reset();
    EXPECT_EQ(WavFile(Fmt(format), Sound(format, 10)),
              testsupport::ReadFileBytes(RootPath("drive_c/played.wav")));
}

TEST_F(AudioOutputFileTest, AFileThatCannotBeCreatedFailsTheOpen) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    ASSERT_EQ(0, mkdir(Path().c_str(), 0755));
    const struct {
        const char* name;
        std::string setting;
        HRESULT expected;
    } cases[] = {
        {"a directory in the file's place", Setting(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"a missing folder", "file:" + RootPath("missing/out.wav"),
         HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AudioOutput> output;
        EXPECT_EQ(c.expected, OpenWith(c.setting, format, &output));
        EXPECT_FALSE(output);
    }
}

TEST_F(AudioOutputFileTest, AWriteTheDiskRefusesFailsAndSoDoesEveryLaterCall) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    std::string sound = Sound(format, 8000);
    {
        std::unique_ptr<AudioOutput> output;
        ASSERT_EQ(S_OK, OpenWith(Setting(), format, &output));
        FileSizeLimit limit(2000);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), WriteAll(*output, sound));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), WriteAll(*output, sound.substr(0, 1)));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), output->Drain());
    }
    // What did reach the disk is a whole file, its header telling the truth.
    std::string file = Written();
    ASSERT_GT(file.size(), 44u);
    std::string data = file.substr(44);
    EXPECT_EQ(WavFile(Fmt(format), data), file);
    EXPECT_EQ(sound.substr(0, data.size()), data);
    EXPECT_LT(data.size(), sound.size());
}

TEST_F(AudioOutputFileTest, RefusesPartFrames) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 2, 8000, 16));
    std::unique_ptr<AudioOutput> output;
    ASSERT_EQ(S_OK, OpenWith(Setting(), format, &output));
    EXPECT_EQ(E_INVALIDARG, WriteAll(*output, "abc"));
    EXPECT_EQ(S_OK, WriteAll(*output, "abcd"));
}

TEST_F(AudioOutputFileTest, AFastOutputCountsWhatItWroteAsPlayed) {
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    std::unique_ptr<AudioOutput> output;
    ASSERT_EQ(S_OK, OpenWith(Setting(), format, &output));
    // Ten seconds of sound, taken as fast as it comes.
    EXPECT_EQ(S_OK, WriteAll(*output, Sound(format, 80000)));
    EXPECT_EQ(80000u, output->Position());
}

} // namespace
