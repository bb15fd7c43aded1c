// The ALSA output against PCMs of the test's own configuration: ALSA's file plugin records
// what reaches the device, over a null device, so nothing reaches the machine's sound card.
#include "AudioOutputTestSupport.h"

#include "graph/VfwErrors.h"
#include "graph/audioout/AudioOutputNull.h"
#include "platform/winmm/AlsaConfig.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace audiotest;
using platform::AudioFormat;
using platform::AudioOutput;
using winmmtest::AlsaConfig;

namespace {

class AudioOutputAlsaTest : public testsupport::TempRootTest {
protected:
    // A playback PCM named `name` that writes the raw bytes it is given to `outfile`.
    static std::string RecordingPcm(const std::string& name, const std::string& outfile) {
        return "pcm." + name + " {\n  type file\n  slave.pcm \"sonavel_null\"\n  file \"" +
               outfile + "\"\n  format \"raw\"\n}\npcm.sonavel_null { type null }\n";
    }
};

TEST_F(AudioOutputAlsaTest, PlaysEveryFormatThroughTheDefaultPcm) {
    std::string played = RootPath("played.raw");
    AlsaConfig config(Root(), RecordingPcm("!default", played));
    const struct {
        const char* name;
        AudioFormat format;
    } cases[] = {
        {"8-bit mono", FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8))},
        {"16-bit stereo", FormatOf(Wave(WAVE_FORMAT_PCM, 2, 44100, 16))},
        {"float stereo", FormatOf(Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sound = Sound(c.format, 20000);
        {
            std::unique_ptr<AudioOutput> output;
            ASSERT_EQ(S_OK, OpenWith("alsa", c.format, &output));
            EXPECT_EQ(nullptr, dynamic_cast<platform::AudioOutputNull*>(output.get()));
            EXPECT_EQ(S_OK, WriteAll(*output, sound.substr(0, sound.size() / 2)));
            EXPECT_EQ(S_OK, WriteAll(*output, sound.substr(sound.size() / 2)));
            EXPECT_EQ(S_OK, output->Drain());
            EXPECT_EQ(20000u, output->Position());
        }
        EXPECT_EQ(sound, testsupport::ReadFileBytes(played));
    }
}

TEST_F(AudioOutputAlsaTest, PlaysThroughANamedPcm) {
    std::string played = RootPath("named.raw");
    AlsaConfig config(Root(), RecordingPcm("sonavel_speaker", played));
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 2, 22050, 24));
    std::string sound = Sound(format, 5000);
    {
        std::unique_ptr<AudioOutput> output;
        ASSERT_EQ(S_OK, OpenWith("alsa:sonavel_speaker", format, &output));
        EXPECT_EQ(S_OK, WriteAll(*output, sound));
        EXPECT_EQ(S_OK, output->Drain());
    }
    EXPECT_EQ(sound, testsupport::ReadFileBytes(played));
}

TEST_F(AudioOutputAlsaTest, PauseHoldsTheWriterAndThePositionAndLosesNothing) {
    std::string played = RootPath("paused.raw");
    AlsaConfig config(Root(), RecordingPcm("!default", played));
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 16));
    std::string sound = Sound(format, 6000);
    {
        std::unique_ptr<AudioOutput> output;
        ASSERT_EQ(S_OK, OpenWith("alsa", format, &output));
        AudioOutput& out = *output;
        EXPECT_EQ(S_OK, WriteAll(out, sound.substr(0, 4000)));
        out.Pause();
        ULONGLONG held = out.Position();
        std::atomic<bool> written{false};
        std::thread writer([&] {
            EXPECT_EQ(S_OK, WriteAll(out, sound.substr(4000)));
            written = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(written);
        EXPECT_EQ(held, out.Position());
        out.Resume();
        writer.join();
        EXPECT_EQ(S_OK, out.Drain());
        EXPECT_EQ(6000u, out.Position());
    }
    EXPECT_EQ(sound, testsupport::ReadFileBytes(played));
}

TEST_F(AudioOutputAlsaTest, AbortLetsAWriterHeldByAPauseGo) {
    AlsaConfig config(Root(), RecordingPcm("!default", RootPath("aborted.raw")));
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    std::unique_ptr<AudioOutput> output;
    ASSERT_EQ(S_OK, OpenWith("alsa", format, &output));
    AudioOutput& out = *output;
    out.Pause();
    HRESULT result = E_FAIL;
    std::thread writer([&] { result = WriteAll(out, Sound(format, 800)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out.Abort();
    writer.join();
    EXPECT_EQ(S_FALSE, result);
    EXPECT_EQ(S_FALSE, out.Drain());
    out.Reset();
    out.Resume();
    EXPECT_EQ(S_OK, WriteAll(out, Sound(format, 80)));
    EXPECT_EQ(S_OK, out.Drain());
    EXPECT_EQ(80u, out.Position());
}

TEST_F(AudioOutputAlsaTest, WithoutAPcmTheDefaultPlaysToNullAndANamedOneFails) {
    AlsaConfig config(Root(), "pcm.sonavel_null { type null }\n");
    AudioFormat format = FormatOf(Wave(WAVE_FORMAT_PCM, 1, 8000, 8));
    for (const char* setting : {"alsa", ""}) {
        SCOPED_TRACE(setting);
        std::unique_ptr<AudioOutput> output;
        ASSERT_EQ(S_OK, OpenWith(setting, format, &output));
        EXPECT_NE(nullptr, dynamic_cast<platform::AudioOutputNull*>(output.get()));
    }
    std::unique_ptr<AudioOutput> output;
    EXPECT_EQ(VFW_E_NO_AUDIO_HARDWARE, OpenWith("alsa:sonavel_missing", format, &output));
    EXPECT_FALSE(output);
}

} // namespace
