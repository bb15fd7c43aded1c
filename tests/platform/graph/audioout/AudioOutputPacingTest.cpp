// The outputs that a clock paces (null and file without ",fast"): they take sound at the
// stream's rate, hold it while paused, and let go of a blocked caller when aborted.
#include "AudioOutputTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace audiotest;
using platform::graph::audioout::AudioFormat;
using platform::graph::audioout::AudioOutput;
using Clock = std::chrono::steady_clock;

namespace {

class AudioOutputPacingTest : public testsupport::TempRootTest {
protected:
    // Every paced output, opened for `format`.
    std::vector<std::pair<std::string, std::unique_ptr<AudioOutput>>>
    OpenEach(const AudioFormat& format) {
        std::vector<std::pair<std::string, std::unique_ptr<AudioOutput>>> outputs;
        for (std::string setting : {std::string("null"), "file:" + RootPath("paced.wav")}) {
            std::unique_ptr<AudioOutput> output;
            EXPECT_EQ(S_OK, OpenWith(setting, format, &output));
            if (output)
                outputs.emplace_back(setting, std::move(output));
        }
        return outputs;
    }
    static double SecondsSince(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    static bool WaitFor(const std::function<bool()>& done) {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    const AudioFormat m_format = FormatOf(Wave(WAVE_FORMAT_PCM, 2, 8000, 16));
};

TEST_F(AudioOutputPacingTest, PlaysAtTheStreamsRate_Waits) {
    for (auto& [setting, output] : OpenEach(m_format)) {
        SCOPED_TRACE(setting);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(S_OK, WriteAll(*output, Sound(m_format, 2000)));
        EXPECT_LT(output->Position(), 2000u) << "the write returns before the sound is played";
        EXPECT_EQ(S_OK, output->Drain());
        EXPECT_GE(SecondsSince(start), 0.24);
        EXPECT_EQ(2000u, output->Position());
    }
    EXPECT_EQ(WavFile(Bytes(m_format.waveFormat.data(), 16), Sound(m_format, 2000)),
              testsupport::ReadFileBytes(RootPath("paced.wav")));
}

TEST_F(AudioOutputPacingTest, AClockThatRanDryStartsAgainFromTheNextSound_Waits) {
    for (auto& [setting, output] : OpenEach(m_format)) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(S_OK, WriteAll(*output, Sound(m_format, 400)));
        EXPECT_EQ(S_OK, output->Drain());
        // Late sound is played from when it comes, not squeezed into the time already gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(400u, output->Position());
        Clock::time_point start = Clock::now();
        EXPECT_EQ(S_OK, WriteAll(*output, Sound(m_format, 800)));
        EXPECT_EQ(S_OK, output->Drain());
        EXPECT_GE(SecondsSince(start), 0.09);
        EXPECT_EQ(1200u, output->Position());
    }
}

TEST_F(AudioOutputPacingTest, PauseHoldsThePositionAndResumeGoesOnFromIt_Waits) {
    for (auto& [setting, output] : OpenEach(m_format)) {
        SCOPED_TRACE(setting);
        AudioOutput& out = *output;
        std::atomic<bool> written{false};
        HRESULT writeResult = E_FAIL;
        Clock::time_point start = Clock::now();
        std::thread writer([&] {
            writeResult = WriteAll(out, Sound(m_format, 4000)); // half a second
            written = true;
        });
        ASSERT_TRUE(WaitFor([&] { return out.Position() >= 800; }));
        out.Pause();
        ULONGLONG held = out.Position();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(held, out.Position());
        EXPECT_FALSE(written) << "a write waits while the output is paused";
        out.Resume();
        writer.join();
        EXPECT_EQ(S_OK, writeResult);
        EXPECT_EQ(S_OK, out.Drain());
        EXPECT_EQ(4000u, out.Position());
        EXPECT_GE(SecondsSince(start), 0.5 + 0.3 - 0.02);
    }
}

TEST_F(AudioOutputPacingTest, AbortLetsABlockedCallGoAndResetMakesTheOutputUsable_Waits) {
    const struct {
        const char* name;
        std::function<HRESULT(AudioOutput&)> blocked;
    } calls[] = {
        {"Write", [this](AudioOutput& out) { return WriteAll(out, Sound(m_format, 80000)); }},
        {"Drain while paused",
         [](AudioOutput& out) {
             out.Pause();
             return out.Drain();
         }},
    };
    for (const auto& call : calls) {
        for (auto& [setting, output] : OpenEach(m_format)) {
            SCOPED_TRACE(std::string(call.name) + " on " + setting);
            AudioOutput& out = *output;
            ASSERT_EQ(S_OK, WriteAll(out, Sound(m_format, 400)));
            std::atomic<bool> returned{false};
            HRESULT result = E_FAIL;
            std::thread caller([&] {
                result = call.blocked(out);
                returned = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(returned);
            out.Abort();
            caller.join();
            EXPECT_EQ(S_FALSE, result);
            EXPECT_LT(out.Position(), 80000u);
            // Aborted until Reset: every streaming call returns at once.
            EXPECT_EQ(S_FALSE, WriteAll(out, Sound(m_format, 80000)));
            EXPECT_EQ(S_FALSE, out.Drain());
            out.Reset();
            out.Resume();
            ULONGLONG position = out.Position();
            EXPECT_EQ(S_OK, WriteAll(out, Sound(m_format, 80)));
            EXPECT_EQ(S_OK, out.Drain());
            EXPECT_EQ(position + 80, out.Position());
        }
    }
}

} // namespace
