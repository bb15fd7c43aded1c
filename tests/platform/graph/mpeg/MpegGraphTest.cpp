// MPEG audio played as the memory player plays it: the system's reader filter in a new graph,
// rendered and run, the sound written by the file output without pacing.
#include "GraphPlayback.h"
#include "MpegFiles.h"

#include "com/Alloc.h"
#include "com/ClassObject.h"
#include "com/TaskMem.h"
#include "fixtures/Sound.h"
#include "graph/EventCodes.h"
#include "graph/FilterMapper.h"
#include "graph/MediaTypes.h"
#include "graph/filters/MpegAudioDecoder.h"
#include "support/TestRoot.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace {

using mpegfiles::FileOutput;
using mpegfiles::GraphSession;
using mpegfiles::Playback;
using mpegfiles::PlayThroughGraph;
using mpegfiles::WaveOutSetting;

class MpegGraphTest : public testsupport::TempRootTest {
protected:
    std::string Mp3(unsigned rate, unsigned channels, double seconds) {
        std::string wav = fixtures::WavBytes(mpegfiles::Tone16(seconds, rate, channels), rate,
                                             (uint16_t)channels, 16);
        std::string mp3 = mpegfiles::LameEncode(Root(), wav, rate == 8000 ? "-b 32" : "-b 128");
        EXPECT_FALSE(mp3.empty());
        return mp3;
    }
    // Plays `file` to a WAV file and holds what was written to what mpg123 writes.
    void ExpectRendersAsMpg123(const std::string& file) {
        mpegfiles::Decoded reference = mpegfiles::Mpg123Decode(Root(), file);
        ASSERT_TRUE(reference.ok);
        FileOutput output(RootPath("out.wav"));
        Playback playback = PlayThroughGraph(file, MEDIASUBTYPE_MPEG1Audio);
        ASSERT_EQ(playback.render, S_OK);
        ASSERT_EQ(playback.run, S_OK);
        ASSERT_TRUE(playback.complete);
        EXPECT_EQ(playback.events, std::vector<long>{EC_COMPLETE});
        unsigned rate = 0, channels = 0, bits = 0;
        std::string pcm;
        ASSERT_TRUE(output.Read(&rate, &channels, &bits, &pcm));
        EXPECT_EQ(rate, reference.rate);
        EXPECT_EQ(channels, reference.channels);
        EXPECT_EQ(bits, 16u);
        EXPECT_EQ(pcm.size(), reference.pcm.size());
        EXPECT_TRUE(pcm == reference.pcm) << "the samples differ";
    }
};

TEST_F(MpegGraphTest, TheDecoderIsRegisteredForMpegAudioStreams) {
    IFilterMapper* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                               reinterpret_cast<void**>(&mapper)),
              S_OK);
    IEnumRegFilters* found = nullptr;
    ASSERT_EQ(mapper->EnumMatchingFilters(&found, 0, TRUE, MEDIATYPE_Stream,
                                          MEDIASUBTYPE_MPEG1Audio, FALSE, TRUE, MEDIATYPE_Audio,
                                          MEDIASUBTYPE_PCM),
              S_OK);
    bool listed = false;
    REGFILTER* filter = nullptr;
    ULONG fetched = 0;
    while (found->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
        listed = listed || filter->Clsid == CLSID_MpegAudioDecoder;
        CoTaskMemFree(filter);
    }
    found->Release();
    mapper->Release();
    EXPECT_TRUE(listed);
}

TEST_F(MpegGraphTest, LameFilesRenderSampleForSampleAsMpg123Writes) {
    {
        SCOPED_TRACE("8 kHz mono, MPEG-2.5 Layer III");
        ExpectRendersAsMpg123(Mp3(8000, 1, 1.5));
    }
    {
        SCOPED_TRACE("44.1 kHz stereo, MPEG-1 Layer III, behind a tag and junk");
        ExpectRendersAsMpg123(mpegfiles::Id3v2Tag(70000) + "junk" + Mp3(44100, 2, 1.2));
    }
    {
        SCOPED_TRACE("cut in the middle of a frame");
        std::string mp3 = Mp3(44100, 2, 1.0);
        ExpectRendersAsMpg123(mp3.substr(0, mp3.size() * 2 / 3 + 5));
    }
}

// Files as other encoders write them, made from lame's by rewriting header bits.
TEST_F(MpegGraphTest, FilesOfOtherEncodersRenderSampleForSampleAsMpg123Writes) {
    std::string pcm = mpegfiles::Tone16(1.2, 44100, 2);
    std::string wav = fixtures::WavBytes(pcm, 44100, 2, 16);
    std::string joint = mpegfiles::LameEncode(Root(), wav, "-m j -b 128");
    ASSERT_FALSE(joint.empty());
    {
        SCOPED_TRACE("frames that switch between stereo and joint stereo");
        ExpectRendersAsMpg123(mpegfiles::MixedModes(joint));
    }
    {
        SCOPED_TRACE("an Info frame marked stereo before joint stereo audio, as ffmpeg writes");
        std::string file = mpegfiles::InfoFrameMarkedStereo(joint);
        ASSERT_FALSE(file.empty());
        mpegfiles::Decoded reference = mpegfiles::Mpg123Decode(Root(), file);
        EXPECT_EQ(reference.pcm.size(), pcm.size()) << "mpg123 trims the encoder's delay";
        ExpectRendersAsMpg123(file);
    }
    {
        SCOPED_TRACE("free format at 400 kbit/s");
        ExpectRendersAsMpg123(mpegfiles::LameEncode(Root(), wav, "--freeformat -b 400"));
    }
    {
        SCOPED_TRACE("two frames");
        std::string mp3 = mpegfiles::LameEncode(Root(), wav, "-t -b 128");
        std::vector<size_t> frames = mpegfiles::FrameOffsets(mp3);
        ASSERT_GT(frames.size(), 2u);
        ExpectRendersAsMpg123(mp3.substr(0, frames[2]));
        SCOPED_TRACE("one frame, whose sound mpg123 plays only when a second frame follows");
        mpegfiles::Decoded two = mpegfiles::Mpg123Decode(Root(), mp3.substr(0, frames[2]));
        ASSERT_TRUE(two.ok);
        FileOutput output(RootPath("one.wav"));
        Playback playback = PlayThroughGraph(mp3.substr(0, frames[1]), MEDIASUBTYPE_MPEG1Audio);
        ASSERT_EQ(playback.render, S_OK);
        EXPECT_EQ(playback.events, std::vector<long>{EC_COMPLETE});
        unsigned rate = 0, channels = 0, bits = 0;
        std::string pcm;
        ASSERT_TRUE(output.Read(&rate, &channels, &bits, &pcm));
        EXPECT_TRUE(pcm == two.pcm.substr(0, 1152 * 4)) << pcm.size() << " bytes";
    }
}

TEST_F(MpegGraphTest, RenderOfWhatHoldsNoMpegAudioFailsAndConnectsNothing) {
    std::string mp3 = Mp3(8000, 1, 0.3);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"a WAV named .mp3", fixtures::WavBytes(fixtures::Tone(4000, 440, 120))},
        {"a text", std::string(5000, 't').replace(0, 20, "Plain text, no sound")},
        {"only a tag", mpegfiles::Id3v2Tag(3000)},
        {"zeros", std::string(5000, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playback playback = PlayThroughGraph(c.bytes, MEDIASUBTYPE_MPEG1Audio);
        ASSERT_TRUE(playback.graphMade);
        EXPECT_TRUE(FAILED(playback.render)) << std::hex << playback.render;
        EXPECT_FALSE(playback.sourceConnected);
    }
}

// Found by the fuzzer: a stream this short is pulled whole while the filter is still being
// paused; every playback must still complete.
TEST_F(MpegGraphTest, AShortStreamCompletesEveryTime) {
    const uint8_t header[4] = {0xFF, 0xE3, 0x48, 0xC0};
    std::string stream = mpegfiles::SilentFrames(header, 3);
    FileOutput output(RootPath("out.wav"));
    int incomplete = 0;
    for (int i = 0; i < 300; ++i) {
        Playback playback = PlayThroughGraph(stream, MEDIASUBTYPE_MPEG1Audio, 2000);
        ASSERT_EQ(playback.render, S_OK);
        if (!playback.complete || playback.events != std::vector<long>{EC_COMPLETE})
            ++incomplete;
    }
    EXPECT_EQ(incomplete, 0);
}

// A graph built while one allocation fails either does not render or renders a stream that
// completes: a decoder whose output pins cannot be listed is not taken for a renderer.
TEST_F(MpegGraphTest, EachAllocationFailedWhileRenderingLeavesNoGraphThatNeverCompletes) {
    const std::string mp3 = Mp3(8000, 1, 0.2);
    FileOutput output(RootPath("out.wav"));
    int k = 1;
    for (;; ++k) {
        SCOPED_TRACE(::testing::Message() << "failure " << k);
        platform::testing::FailNoThrowAllocation(k);
        std::unique_ptr<GraphSession> session(new GraphSession(mp3, MEDIASUBTYPE_MPEG1Audio));
        const bool failed = platform::testing::PendingNoThrowFailure() == 0;
        platform::testing::FailNoThrowAllocation(0);
        if (!failed) {
            EXPECT_EQ(session->RenderResult(), S_OK);
            break;
        }
        if (!session->Made() || FAILED(session->RenderResult()))
            continue;
        ASSERT_EQ(session->Control()->Run(), S_OK);
        bool complete = false;
        session->EventsUntilComplete(10000, &complete);
        EXPECT_TRUE(complete) << "a rendered graph that never completes";
        if (HasFailure())
            break;
    }
    EXPECT_GT(k, 1);
}

TEST_F(MpegGraphTest, RunAfterStopPlaysTheStreamAgainFromItsStart) {
    std::string mp3 = Mp3(44100, 2, 1.0);
    mpegfiles::Decoded reference = mpegfiles::Mpg123Decode(Root(), mp3);
    ASSERT_TRUE(reference.ok);
    FileOutput output(RootPath("out.wav"));
    GraphSession session(mp3, MEDIASUBTYPE_MPEG1Audio);
    ASSERT_EQ(session.RenderResult(), S_OK);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(session.Control()->Run(), S_OK);
        bool complete = false;
        EXPECT_EQ(session.EventsUntilComplete(5000, &complete), std::vector<long>{EC_COMPLETE});
        ASSERT_EQ(session.Control()->Stop(), S_OK);
        // The output writes its file anew for each playback.
        unsigned rate = 0, channels = 0, bits = 0;
        std::string pcm;
        ASSERT_TRUE(output.Read(&rate, &channels, &bits, &pcm));
        EXPECT_TRUE(pcm == reference.pcm) << pcm.size() << " bytes, not " << reference.pcm.size();
    }
}

TEST_F(MpegGraphTest, PauseThenRunResumesWhereItStopped_Waits) {
    std::string mp3 = Mp3(44100, 2, 1.5);
    mpegfiles::Decoded reference = mpegfiles::Mpg123Decode(Root(), mp3);
    ASSERT_TRUE(reference.ok);
    FileOutput output(RootPath("out.wav"), /*paced=*/true);
    {
        GraphSession session(mp3, MEDIASUBTYPE_MPEG1Audio);
        ASSERT_EQ(session.RenderResult(), S_OK);
        ASSERT_EQ(session.Control()->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_EQ(session.Control()->Pause(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(session.Control()->Run(), S_OK);
        bool complete = false;
        EXPECT_EQ(session.EventsUntilComplete(5000, &complete), std::vector<long>{EC_COMPLETE});
        EXPECT_TRUE(complete);
    }
    unsigned rate = 0, channels = 0, bits = 0;
    std::string pcm;
    ASSERT_TRUE(output.Read(&rate, &channels, &bits, &pcm));
    EXPECT_EQ(pcm.size(), reference.pcm.size());
    EXPECT_TRUE(pcm == reference.pcm) << "the samples differ";
}

TEST_F(MpegGraphTest, StopInTheMiddleReturnsPromptlyAndLeavesNoThread_Waits) {
    std::string mp3 = Mp3(8000, 1, 10);
    WaveOutSetting paced("null");
    int before = testsupport::ThreadCount();
    {
        GraphSession session(mp3, MEDIASUBTYPE_MPEG1Audio);
        ASSERT_EQ(session.RenderResult(), S_OK);
        ASSERT_EQ(session.Control()->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(session.Control()->Stop(), S_OK);
        auto took = std::chrono::steady_clock::now() - start;
        // Far less than the 9.7 s of sound still to play: nothing waited for it.
        EXPECT_LT(took, std::chrono::seconds(2));
        bool complete = true;
        EXPECT_TRUE(session.EventsUntilComplete(0, &complete).empty());
    }
    int after = testsupport::ThreadCount();
    for (int i = 0; i < 100 && after > before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = testsupport::ThreadCount();
    }
    EXPECT_EQ(after, before);
}

TEST_F(MpegGraphTest, AStreamThatTurnsToGarbageAbortsAndThenCompletes) {
    std::string mp3 = Mp3(44100, 2, 1.0);
    std::string garbage(300000, '\0');
    std::mt19937 random(5);
    for (char& b : garbage)
        b = (char)(random() % 0xFF);
    FileOutput output(RootPath("out.wav"));
    Playback playback =
        PlayThroughGraph(mp3.substr(0, mp3.size() / 2) + garbage, MEDIASUBTYPE_MPEG1Audio);
    ASSERT_EQ(playback.render, S_OK);
    EXPECT_TRUE(playback.complete);
    EXPECT_EQ(playback.events, (std::vector<long>{EC_ERRORABORT, EC_COMPLETE}));
    unsigned rate = 0, channels = 0, bits = 0;
    std::string pcm;
    ASSERT_TRUE(output.Read(&rate, &channels, &bits, &pcm));
    EXPECT_GT(pcm.size(), 0u);
}

} // namespace
