#include "GraphTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace graphtest;

class PullInputTest : public testsupport::TempRootTest {
protected:
    RendererRegistration m_renderer;
};

TEST_F(PullInputTest, AFreshStreamIsPulledWholeThoughItReportsNothingAvailableYet) {
    // A memory stream counts its bytes as available only after its first millisecond; the pull
    // takes Length's total for the end and reads everything at once.
    std::string pcm = PcmPattern(1 << 20, 3);
    Playback playback(MakeWav(WavSpec{WAVE_FORMAT_PCM, 2, 44100, 16}, pcm));
    ASSERT_EQ(playback.Render(), S_OK);
    ASSERT_EQ(playback.control->Run(), S_OK);
    ASSERT_TRUE(playback.WaitForEvent(EC_COMPLETE, 10000));
    EXPECT_EQ(CollectingRenderer::Last()->Received() == pcm, true);
}

// Where the playback is when Stop comes.
enum class StopPoint { HeldInDelivery, Paused, Completed, Streaming };

TEST_F(PullInputTest, NoCallReachesTheSourceAfterStopReturnsThroughTheRelease) {
    struct Case {
        const char* what;
        StopPoint point;
        int rounds;
    };
    const Case cases[] = {
        {"held in delivery", StopPoint::HeldInDelivery, 5},
        {"paused", StopPoint::Paused, 5},
        {"completed", StopPoint::Completed, 3},
        {"streaming freely", StopPoint::Streaming, 20},
    };
    const std::string file = MakeWav(WavSpec{WAVE_FORMAT_PCM, 2, 44100, 16}, PcmPattern(600000));
    // The thread sanitizer starts a helper thread of its own with the process's first thread;
    // one made and joined here puts it in every count taken below.
    std::thread([] {}).join();
    for (const Case& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            int threadsBefore = ThreadCount();
            Playback playback(file, MEDIASUBTYPE_WAVE, true);
            ASSERT_EQ(playback.Render(), S_OK);
            CollectingRenderer* renderer = CollectingRenderer::Last();
            renderer->holdReceive = c.point == StopPoint::HeldInDelivery;
            if (c.point == StopPoint::Paused) {
                ASSERT_EQ(playback.control->Pause(), S_OK);
            } else {
                ASSERT_EQ(playback.control->Run(), S_OK);
            }
            if (c.point == StopPoint::HeldInDelivery) {
                ASSERT_TRUE(renderer->WaitUntilHeld(5000)) << c.what;
            } else if (c.point == StopPoint::Completed) {
                ASSERT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000)) << c.what;
            } else if (c.point == StopPoint::Streaming) {
                renderer->WaitForBytes(static_cast<size_t>(round) * 20000, 1000);
            }

            auto begun = std::chrono::steady_clock::now();
            ASSERT_EQ(playback.control->Stop(), S_OK) << c.what;
            EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2)) << c.what;
            playback.recorder->Mark();
            playback.ReleaseGraph();
            EXPECT_EQ(playback.ReleaseReader(), 0u) << c.what;
            EXPECT_EQ(playback.recorder->CallsAfterMark(), 0) << c.what << " round " << round;
            EXPECT_LE(WaitForThreadCount(threadsBefore, 2000), threadsBefore) << c.what;
        }
    }
}

TEST_F(PullInputTest, StopAndRunAgainPullsFromTheStartEachTime) {
    std::string pcm = PcmPattern(150000, 5);
    Playback playback(MakeWav(WavSpec{}, pcm));
    ASSERT_EQ(playback.Render(), S_OK);
    CollectingRenderer* renderer = CollectingRenderer::Last();
    for (int round = 0; round < 3; ++round) {
        renderer->holdReceive = true;
        ASSERT_EQ(playback.control->Run(), S_OK);
        ASSERT_TRUE(renderer->WaitUntilHeld(5000));
        ASSERT_EQ(playback.control->Stop(), S_OK);
    }
    renderer->holdReceive = false;
    ASSERT_EQ(playback.control->Run(), S_OK);
    ASSERT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000));
    std::string received = renderer->Received();
    ASSERT_GE(received.size(), pcm.size());
    EXPECT_EQ(received.substr(received.size() - pcm.size()), pcm);
}

// An MP3 file made by lame from a WAV file's bytes; empty when lame cannot run.
std::string EncodeWithLame(const std::string& dir, const std::string& wav) {
    std::string in = dir + "/in.wav", out = dir + "/out.mp3";
    if (!testsupport::WriteFileBytes(in, wav))
        return "";
    std::string command = "lame --quiet -b 64 '" + in + "' '" + out + "'";
    if (std::system(command.c_str()) != 0)
        return "";
    return testsupport::ReadFileBytes(out);
}

// The same with the platform's renderer, paced (null) and unpaced (a fast file), for a WAV and
// an MP3 file, so the renderer's own Stop and the decoder's pull take part: after Stop
// returns, no call reaches the stream, through the release.
class PullInputWithRenderer : public testsupport::TempRootTest {};

TEST_F(PullInputWithRenderer, NoCallReachesTheSourceAfterStop_Waits) {
    const std::string wav = MakeWav(WavSpec{WAVE_FORMAT_PCM, 2, 44100, 16}, PcmPattern(2000000));
    const std::string mp3 = EncodeWithLame(Root(), wav);
    ASSERT_FALSE(mp3.empty()) << "lame made no MP3";
    struct File {
        const char* what;
        const std::string& bytes;
        GUID subtype;
    };
    const File files[] = {{"WAV", wav, MEDIASUBTYPE_WAVE}, {"MP3", mp3, MEDIASUBTYPE_MPEG1Audio}};
    const std::string outputs[] = {"null", "file:" + RootPath("out.wav") + ",fast"};
    for (const File& file : files) {
        for (const std::string& output : outputs) {
            setenv("SONAVEL_WAVEOUT", output.c_str(), 1);
            for (int waitMs : {0, 3, 50}) {
                SCOPED_TRACE(std::string(file.what) + " to " + output + " after " +
                             std::to_string(waitMs) + " ms");
                int threadsBefore = ThreadCount();
                Playback playback(file.bytes, file.subtype, true);
                ASSERT_EQ(playback.Render(), S_OK);
                ASSERT_EQ(playback.control->Run(), S_OK);
                std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
                auto begun = std::chrono::steady_clock::now();
                ASSERT_EQ(playback.control->Stop(), S_OK);
                EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
                playback.recorder->Mark();
                playback.ReleaseGraph();
                EXPECT_EQ(playback.ReleaseReader(), 0u);
                EXPECT_EQ(playback.recorder->CallsAfterMark(), 0);
                EXPECT_LE(WaitForThreadCount(threadsBefore, 2000), threadsBefore);
            }
        }
    }
    setenv("SONAVEL_WAVEOUT", "null", 1);
}

} // namespace
