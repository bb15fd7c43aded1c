// Playbacks through the real graph, as the memory player makes them: a WAV file in memory,
// the system's reader filter over a memory stream, Render, Run, and the events that come.
// The renderer is the platform's own, on the output SONAVEL_WAVEOUT names.
#include "AudioOutputTestSupport.h"

#include "graph/DShow.h"
#include "graph/filters/MediaType.h"
#include "memsource/MemoryReaderFilter.h"
#include "support/FileSizeLimit.h"
#include "support/ThreadCount.h"
#include "platform/winmm/AlsaConfig.h"
#include "playback/MemoryStream.h"

#include <chrono>
#include <thread>

using namespace audiotest;
using platform::graph::audioout::AudioFormat;
using Clock = std::chrono::steady_clock;

namespace {

// One playback of `file` (a WAV file's bytes) as the memory player builds it.
class GraphPlayback {
public:
    explicit GraphPlayback(std::string file) : m_bytes(std::move(file)) {
        m_stream.reset(new CMemoryStream(reinterpret_cast<const BYTE*>(m_bytes.data()),
                                         (LONGLONG)m_bytes.size(), CMemoryStream::kNoPacing));
        platform::graph::filters::MediaType type(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
        HRESULT hr = S_OK;
        m_reader = static_cast<IBaseFilter*>(new CMemoryReaderFilter(m_stream.get(), &type, &hr));
        m_reader->AddRef();
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr,
                                         CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                         IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        EXPECT_EQ(S_OK, graph->AddFilter(m_reader, nullptr));
    }
    // Stops, then lets go of the graph before the stream, as the player does.
    ~GraphPlayback() {
        control->Stop();
        events->Release();
        control->Release();
        m_reader->Release();
        m_stream.reset();
        graph->Release();
    }

    HRESULT Render() {
        IPin* pin = nullptr;
        HRESULT hr = m_reader->FindPin(u"Output", &pin);
        if (FAILED(hr))
            return hr;
        hr = graph->Render(pin);
        pin->Release();
        return hr;
    }
    // The events that come within `ms`, until (and with) `last`.
    std::vector<LONG> EventsUntil(LONG last, int ms = 10000) {
        std::vector<LONG> codes;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            LONG left =
                (LONG)std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())
                    .count();
            if (events->GetEvent(&code, &p1, &p2, std::max<LONG>(left, 0)) != S_OK)
                break;
            events->FreeEventParams(code, p1, p2);
            codes.push_back(code);
            if (code == last)
                break;
        }
        return codes;
    }
    // The graph's clock, which every filter was given (null before the first Pause).
    IReferenceClock* Clock() {
        IReferenceClock* clock = nullptr;
        m_reader->GetSyncSource(&clock);
        return clock;
    }

    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;

private:
    std::string m_bytes;
    std::unique_ptr<CMemoryStream> m_stream;
    IBaseFilter* m_reader = nullptr;
};

class GraphPlaybackTest : public testsupport::TempRootTest {
protected:
    std::string Path() const { return RootPath("played.wav"); }
    std::string Played() const { return testsupport::ReadFileBytes(Path()); }
    static std::string Fmt(const AudioFormat& format) {
        return Bytes(format.waveFormat.data(), format.waveFormat.size());
    }
    // A WAV file of `seconds` of `wave`, and the format and sound in it.
    struct Song {
        AudioFormat format;
        std::string sound;
        std::string file;
    };
    static Song MakeSong(const WAVEFORMATEX& wave, double seconds) {
        Song song;
        song.format = FormatOf(wave);
        song.sound = Sound(song.format, (size_t)(seconds * wave.nSamplesPerSec));
        song.file = WavFile(Fmt(song.format), song.sound);
        return song;
    }
};

TEST_F(GraphPlaybackTest, AWavFileRenderedToAFastFileGivesBackExactlyItsPcm) {
    const struct {
        const char* name;
        WAVEFORMATEX wave;
        double seconds;
    } cases[] = {
        {"8-bit 8 kHz mono", Wave(WAVE_FORMAT_PCM, 1, 8000, 8), 1.5},
        {"16-bit 44.1 kHz stereo", Wave(WAVE_FORMAT_PCM, 2, 44100, 16), 2},
        {"24-bit 48 kHz stereo", Wave(WAVE_FORMAT_PCM, 2, 48000, 24), 0.5},
        {"float 22.05 kHz mono", Wave(WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 32), 0.5},
    };
    ScopedEnv output("SONAVEL_WAVEOUT", "file:" + Path() + ",fast");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song = MakeSong(c.wave, c.seconds);
        GraphPlayback playback(song.file);
        ASSERT_EQ(S_OK, playback.Render());
        ASSERT_TRUE(SUCCEEDED(playback.control->Run()));
        EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, playback.EventsUntil(EC_COMPLETE));
        EXPECT_EQ(WavFile(Fmt(song.format), song.sound), Played());
        EXPECT_EQ(std::vector<LONG>{}, playback.EventsUntil(EC_COMPLETE, 100)) << "only once";
    }
}

TEST_F(GraphPlaybackTest, StopInAPacedPlaybackReturnsPromptlyAndLeavesNoThread_Waits) {
    ScopedEnv output("SONAVEL_WAVEOUT", "null");
    Song song = MakeSong(Wave(WAVE_FORMAT_PCM, 2, 44100, 16), 10);
    int threadsBefore = testsupport::ThreadCount();
    {
        GraphPlayback playback(song.file);
        ASSERT_EQ(S_OK, playback.Render());
        ASSERT_TRUE(SUCCEEDED(playback.control->Run()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Clock::time_point stopping = Clock::now();
        EXPECT_EQ(S_OK, playback.control->Stop());
        // Long before the ten seconds of sound would have played out.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopping).count(), 5.0);
        EXPECT_EQ(std::vector<LONG>{}, playback.EventsUntil(EC_COMPLETE, 100));
    }
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (testsupport::ThreadCount() > threadsBefore && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(threadsBefore, testsupport::ThreadCount());
}

TEST_F(GraphPlaybackTest, PauseThenRunResumesWhereThePlaybackStood_Waits) {
    ScopedEnv output("SONAVEL_WAVEOUT", "file:" + Path());
    Song song = MakeSong(Wave(WAVE_FORMAT_PCM, 1, 8000, 16), 0.6);
    GraphPlayback playback(song.file);
    ASSERT_EQ(S_OK, playback.Render());
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(SUCCEEDED(playback.control->Run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(SUCCEEDED(playback.control->Pause()));
    IReferenceClock* clock = playback.Clock();
    ASSERT_NE(nullptr, clock);
    REFERENCE_TIME held = 0, later = 0;
    clock->GetTime(&held);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock->GetTime(&later);
    EXPECT_EQ(held, later) << "the renderer's clock is the graph's, and it holds while paused";
    EXPECT_EQ(std::vector<LONG>{}, playback.EventsUntil(EC_COMPLETE, 1));
    ASSERT_TRUE(SUCCEEDED(playback.control->Run()));
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, playback.EventsUntil(EC_COMPLETE));
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.6 + 0.3 - 0.03);
    clock->GetTime(&later);
    EXPECT_EQ(6000000, later) << "the clock stands at the end of the sound";
    clock->Release();
    EXPECT_EQ(WavFile(Fmt(song.format), song.sound), Played()) << "nothing lost or doubled";
}

TEST_F(GraphPlaybackTest, AnOutputThatFailsMidStreamGivesAnAbortThenTheEnd) {
    ScopedEnv output("SONAVEL_WAVEOUT", "file:" + Path() + ",fast");
    Song song = MakeSong(Wave(WAVE_FORMAT_PCM, 2, 44100, 16), 2);
    GraphPlayback playback(song.file);
    ASSERT_EQ(S_OK, playback.Render());
    FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.Active());
    ASSERT_TRUE(SUCCEEDED(playback.control->Run()));
    EXPECT_EQ((std::vector<LONG>{EC_ERRORABORT, EC_COMPLETE}), playback.EventsUntil(EC_COMPLETE));
}

TEST_F(GraphPlaybackTest, PlaysThroughAnAlsaPcmOfTheTestsOwn) {
    std::string raw = RootPath("speaker.raw");
    winmmtest::AlsaConfig config(
        Root(), "pcm.!default {\n  type file\n  slave.pcm \"sonavel_null\"\n  file \"" + raw +
                    "\"\n  format \"raw\"\n}\npcm.sonavel_null { type null }\n");
    ScopedEnv output("SONAVEL_WAVEOUT", "alsa");
    Song song = MakeSong(Wave(WAVE_FORMAT_PCM, 2, 44100, 16), 1);
    {
        GraphPlayback playback(song.file);
        ASSERT_EQ(S_OK, playback.Render());
        ASSERT_TRUE(SUCCEEDED(playback.control->Run()));
        EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, playback.EventsUntil(EC_COMPLETE));
    }
    EXPECT_EQ(song.sound, testsupport::ReadFileBytes(raw));
}

TEST_F(GraphPlaybackTest, WithoutASoundCardTheDefaultStillPlaysSilentlyAtItsPace_Waits) {
    winmmtest::AlsaConfig config(Root(), "pcm.sonavel_null { type null }\n");
    ScopedEnv output("SONAVEL_WAVEOUT", "alsa");
    Song song = MakeSong(Wave(WAVE_FORMAT_PCM, 1, 8000, 8), 0.3);
    GraphPlayback playback(song.file);
    ASSERT_EQ(S_OK, playback.Render());
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(SUCCEEDED(playback.control->Run()));
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, playback.EventsUntil(EC_COMPLETE));
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.28);
}

TEST_F(GraphPlaybackTest, ASettingThatNamesNoOutputFailsTheRenderAndLeavesTheSourceAlone) {
    ScopedEnv output("SONAVEL_WAVEOUT", "file:");
    Song song = MakeSong(Wave(WAVE_FORMAT_PCM, 1, 8000, 8), 0.1);
    GraphPlayback playback(song.file);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(FAILED(playback.Render()));
    ::testing::internal::GetCapturedStderr();
    IEnumFilters* filters = nullptr;
    ASSERT_EQ(S_OK, playback.graph->EnumFilters(&filters));
    IBaseFilter* filter = nullptr;
    int count = 0;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        ++count;
        filter->Release();
    }
    filters->Release();
    EXPECT_EQ(1, count) << "only the source is left";
}

} // namespace
