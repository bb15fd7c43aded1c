// The ALSA output against PCMs of the test's own configuration: ALSA's file plugin records
// what reaches the device, over a null device, so nothing reaches the machine's sound card.
#include "AudioOutputTestSupport.h"

#include "graph/VfwErrors.h"
#include "graph/audioout/AudioOutputNull.h"
#include "platform/winmm/AlsaConfig.h"

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

using namespace audiotest;
using platform::graph::audioout::AudioFormat;
using platform::graph::audioout::AudioOutput;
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
            EXPECT_EQ(nullptr,
                      dynamic_cast<platform::graph::audioout::AudioOutputNull*>(output.get()));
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
        EXPECT_NE(nullptr, dynamic_cast<platform::graph::audioout::AudioOutputNull*>(output.get()));
    }
    std::unique_ptr<AudioOutput> output;
    EXPECT_EQ(VFW_E_NO_AUDIO_HARDWARE, OpenWith("alsa:sonavel_missing", format, &output));
    EXPECT_FALSE(output);
}

// The paced test card: it plays in real time and records what it played, when it played it.
class PacedCardTest : public AudioOutputAlsaTest {
protected:
    std::string Config(bool canPause) {
        return "pcm_type.sonavel_card { lib \"" SONAVEL_TEST_CARD "\" }\n"
               "pcm.!default { type sonavel_card file \"" +
               Played() + "\" pause " + (canPause ? "true" : "false") + " }\n";
    }
    std::string Played() const { return RootPath("card.raw"); }
    static bool WaitFor(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // `actual` is `expected` with at most `repeatBytes` of it played twice in one place.
    static ::testing::AssertionResult
    SameBytesRepeating(const std::string& expected, const std::string& actual, size_t repeatBytes) {
        if (expected == actual)
            return ::testing::AssertionSuccess();
        size_t repeated = actual.size() - expected.size();
        size_t at = 0;
        while (at < expected.size() && expected[at] == actual[at])
            ++at;
        if (actual.size() < expected.size() || repeated > repeatBytes || repeated > at ||
            actual.compare(at, std::string::npos, expected, at - repeated, std::string::npos))
            return SameBytes(expected, actual);
        return ::testing::AssertionSuccess();
    }

    const AudioFormat m_format = FormatOf(Wave(WAVE_FORMAT_PCM, 2, 8000, 16));
};

TEST_F(PacedCardTest, PlaysAtTheDevicesPaceAndDrainsBeforeItReturns_Waits) {
    AlsaConfig config(Root(), Config(true));
    std::string sound = Sound(m_format, 4000); // half a second
    auto start = std::chrono::steady_clock::now();
    {
        std::unique_ptr<AudioOutput> output;
        ASSERT_EQ(S_OK, OpenWith("alsa", m_format, &output));
        EXPECT_EQ(S_OK, WriteAll(*output, sound));
        EXPECT_LT(output->Position(), 4000u);
        EXPECT_EQ(S_OK, output->Drain());
        EXPECT_EQ(4000u, output->Position());
        EXPECT_TRUE(SameBytes(sound, testsupport::ReadFileBytes(Played())))
            << "all of it played at the drain";
    }
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              0.45);
}

TEST_F(PacedCardTest, AnUnderrunIsRecoveredAndPlaybackGoesOn_Waits) {
    AlsaConfig config(Root(), Config(true));
    std::string sound = Sound(m_format, 3600);
    std::unique_ptr<AudioOutput> output;
    ASSERT_EQ(S_OK, OpenWith("alsa", m_format, &output));
    // More than the card buffers, so it runs; then it runs dry while the writer is away.
    EXPECT_EQ(S_OK, WriteAll(*output, sound.substr(0, 2000 * 4)));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(2000u, output->Position());
    EXPECT_EQ(S_OK, WriteAll(*output, sound.substr(2000 * 4)));
    EXPECT_EQ(S_OK, output->Drain());
    EXPECT_EQ(3600u, output->Position());
    EXPECT_TRUE(SameBytes(sound, testsupport::ReadFileBytes(Played())));
}

TEST_F(PacedCardTest, PauseHoldsThePositionWhetherOrNotTheCardCanPause_Waits) {
    for (bool canPause : {true, false}) {
        SCOPED_TRACE(canPause ? "the card pauses" : "the card cannot pause");
        AlsaConfig config(Root(), Config(canPause));
        std::string sound = Sound(m_format, 4000);
        std::unique_ptr<AudioOutput> output;
        ASSERT_EQ(S_OK, OpenWith("alsa", m_format, &output));
        AudioOutput& out = *output;
        std::thread writer([&] { EXPECT_EQ(S_OK, WriteAll(out, sound)); });
        ASSERT_TRUE(WaitFor([&] { return out.Position() >= 1200; }));
        out.Pause();
        ULONGLONG held = out.Position();
        size_t heard = testsupport::ReadFileBytes(Played()).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(held, out.Position());
        EXPECT_EQ(heard, testsupport::ReadFileBytes(Played()).size()) << "nothing plays";
        EXPECT_NEAR((double)held, (double)(heard / 4), 8000 / 50) << "where the card stood";
        out.Resume();
        writer.join();
        EXPECT_EQ(S_OK, out.Drain());
        EXPECT_EQ(4000u, out.Position());
        // A card that cannot pause is stopped a moment after its position is asked; what it
        // plays in between (microseconds) is played again on Resume. Nothing is lost.
        EXPECT_TRUE(SameBytesRepeating(sound, testsupport::ReadFileBytes(Played()),
                                       canPause ? 0 : 8 * m_format.blockAlign))
            << "nothing lost, nothing played twice but the moment of the pause";
    }
}

TEST_F(PacedCardTest, AbortAndResetDropWhatTheCardHeld_Waits) {
    AlsaConfig config(Root(), Config(true));
    std::string sound = Sound(m_format, 8000);
    std::unique_ptr<AudioOutput> output;
    ASSERT_EQ(S_OK, OpenWith("alsa", m_format, &output));
    AudioOutput& out = *output;
    HRESULT written = E_FAIL;
    std::thread writer([&] { written = WriteAll(out, sound); });
    ASSERT_TRUE(WaitFor([&] { return out.Position() >= 800; }));
    out.Abort();
    writer.join();
    EXPECT_EQ(S_FALSE, written);
    out.Reset();
    ULONGLONG position = out.Position();
    size_t heard = testsupport::ReadFileBytes(Played()).size();
    EXPECT_LT(position, 8000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(heard, testsupport::ReadFileBytes(Played()).size()) << "the held sound is gone";
    EXPECT_EQ(S_OK, WriteAll(out, Sound(m_format, 80, 1)));
    EXPECT_EQ(S_OK, out.Drain());
    EXPECT_EQ(position + 80, out.Position());
    EXPECT_TRUE(SameBytes(sound.substr(0, heard) + Sound(m_format, 80, 1),
                          testsupport::ReadFileBytes(Played())));
}

} // namespace
