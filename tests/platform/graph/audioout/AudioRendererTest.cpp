// The audio renderer driven as a graph drives it: connected to a push source, moved through
// its states renderer first, telling an event sink how each playback ended.
#include "RendererTestSupport.h"

#include "com/TaskMem.h"
#include "graph/FilterMapper.h"
#include "win32/Sync.h"
#include "support/FileSizeLimit.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace audiotest;
using platform::graph::audioout::AudioFormat;

namespace {

class AudioRendererTest : public testsupport::TempRootTest {
protected:
    std::string Path() const { return RootPath("rendered.wav"); }
    std::string FastFile() const { return "file:" + Path() + ",fast"; }
    static int Count(const std::vector<Event>& events, LONG code) {
        int count = 0;
        for (const Event& e : events)
            count += e.code == code;
        return count;
    }
    static std::string Fmt(const AudioFormat& format) {
        return Bytes(format.waveFormat.data(), format.waveFormat.size());
    }

    const WAVEFORMATEX m_speech = Wave(WAVE_FORMAT_PCM, 1, 8000, 16);
    const MediaType m_speechType = AudioType(&m_speech, sizeof m_speech);
};

TEST_F(AudioRendererTest, IsABuiltInRendererTheMapperOffersForPcmAndFloat) {
    IFilterMapper* mapper = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IFilterMapper, reinterpret_cast<void**>(&mapper)));
    for (const GUID* sub : {&MEDIASUBTYPE_PCM, &MEDIASUBTYPE_IEEE_FLOAT}) {
        IEnumRegFilters* found = nullptr;
        ASSERT_EQ(S_OK, mapper->EnumMatchingFilters(&found, 0, TRUE, MEDIATYPE_Audio, *sub, TRUE,
                                                    FALSE, GUID_NULL, GUID_NULL));
        bool renderer = false;
        REGFILTER* filter = nullptr;
        ULONG fetched = 0;
        while (found->Next(1, &filter, &fetched) == S_OK) {
            renderer = renderer || filter->Clsid == CLSID_AudioRender;
            CoTaskMemFree(filter);
        }
        found->Release();
        EXPECT_TRUE(renderer);
    }
    mapper->Release();
}

TEST_F(AudioRendererTest, AcceptsOnlyAudioItCanPlay) {
    WAVEFORMATEX floats = Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
    WAVEFORMATEXTENSIBLE surround = Extensible(KSDATAFORMAT_SUBTYPE_PCM, 6, 48000, 24, 24, 0x3F);
    WAVEFORMATEX adpcm = Wave(2, 1, 8000, 4);
    MediaType stream(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
    MediaType noFormat(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    MediaType otherFormatType = AudioType(&m_speech, sizeof m_speech);
    otherFormatType.formattype = FORMAT_None;
    const struct {
        const char* name;
        MediaType type;
        bool taken;
    } cases[] = {
        {"16-bit PCM", AudioType(&m_speech, sizeof m_speech), true},
        {"float", AudioType(&floats, sizeof floats, true), true},
        {"extensible PCM", AudioType(&surround, sizeof surround), true},
        {"float samples called PCM", AudioType(&floats, sizeof floats, false), false},
        {"PCM samples called float", AudioType(&m_speech, sizeof m_speech, true), false},
        {"ADPCM", AudioType(&adpcm, sizeof adpcm), false},
        {"a byte stream", stream, false},
        {"no format block", noFormat, false},
        {"another format type", otherFormatType, false},
    };
    RendererRig rig(m_speechType);
    ASSERT_EQ(S_OK, rig.Created());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.taken ? S_OK : S_FALSE, rig.RendererPin()->QueryAccept(&c.type));
    }
}

TEST_F(AudioRendererTest, PlaysExactlyWhatItReceivesAndCompletesOnce) {
    WAVEFORMATEX stereo = Wave(WAVE_FORMAT_PCM, 2, 44100, 16);
    WAVEFORMATEX packed = Wave(WAVE_FORMAT_PCM, 2, 48000, 24);
    WAVEFORMATEX floats = Wave(WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 32);
    const struct {
        const char* name;
        MediaType type;
        size_t frames;
        size_t chunk; // samples that split frames
    } cases[] = {
        {"8-bit mono", AudioType(&m_speech, sizeof m_speech), 8001, 1000},
        {"16-bit stereo", AudioType(&stereo, sizeof stereo), 44100, 4095},
        {"24-bit stereo", AudioType(&packed, sizeof packed), 4800, 1001},
        {"float mono", AudioType(&floats, sizeof floats, true), 2205, 4097},
        {"nothing before the end", AudioType(&m_speech, sizeof m_speech), 0, 1000},
    };
    winmmtest::ScopedEnv output("SONAVEL_WAVEOUT", FastFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFormat format;
        ASSERT_EQ(S_OK, AudioRenderer::CheckFormat(c.type, &format));
        std::string sound = Sound(format, c.frames);
        RendererRig rig(c.type);
        ASSERT_EQ(S_OK, rig.Created());
        ASSERT_EQ(S_OK, rig.Connect());
        ASSERT_EQ(S_OK, rig.Run());
        EXPECT_EQ(S_OK, rig.Source().Push(sound, c.chunk));
        EXPECT_EQ(S_OK, rig.Source().EndOfStream());
        ASSERT_TRUE(rig.Log().WaitFor(EC_COMPLETE));
        EXPECT_EQ(WavFile(Fmt(format), sound), testsupport::ReadFileBytes(Path()));
        std::vector<Event> events = rig.Log().Events();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(S_OK, (HRESULT)events[0].param1);
        EXPECT_EQ((LONG_PTR)rig.Renderer(), events[0].param2);
    }
}

TEST_F(AudioRendererTest, AnOutputThatCannotOpenRefusesTheConnection) {
    ASSERT_EQ(0, mkdir(Path().c_str(), 0755));
    winmmtest::ScopedEnv output("SONAVEL_WAVEOUT", FastFile());
    RendererRig rig(m_speechType);
    ASSERT_EQ(S_OK, rig.Created());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), rig.Connect());
    IPin* peer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, rig.RendererPin()->ConnectedTo(&peer));
}

TEST_F(AudioRendererTest, AWriteThatFailsIsReportedOnceAsAnAbortAndNotAsTheEnd) {
    winmmtest::ScopedEnv output("SONAVEL_WAVEOUT", FastFile());
    RendererRig rig(m_speechType);
    ASSERT_EQ(S_OK, rig.Created());
    ASSERT_EQ(S_OK, rig.Connect());
    ASSERT_EQ(S_OK, rig.Run());
    AudioFormat format = FormatOf(m_speech);
    {
        FileSizeLimit limit(4000);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), rig.Source().Push(Sound(format, 8000)));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), rig.Source().Push(Sound(format, 10)));
    }
    EXPECT_EQ(S_OK, rig.Source().EndOfStream());
    std::vector<Event> events = rig.Log().Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(EC_ERRORABORT, events[0].code);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), (HRESULT)events[0].param1);
}

TEST_F(AudioRendererTest, EachPlaybackFromStoppedWritesTheFileAnew) {
    winmmtest::ScopedEnv output("SONAVEL_WAVEOUT", FastFile());
    AudioFormat format = FormatOf(m_speech);
    RendererRig rig(m_speechType);
    ASSERT_EQ(S_OK, rig.Created());
    ASSERT_EQ(S_OK, rig.Connect());
    for (size_t frames : {4000u, 100u}) {
        ASSERT_EQ(S_OK, rig.Run());
        EXPECT_EQ(S_OK, rig.Source().Push(Sound(format, frames, (unsigned)frames)));
        EXPECT_EQ(S_OK, rig.Stop());
        // Stopping closes the output: the file is whole at once.
        EXPECT_EQ(WavFile(Fmt(format), Sound(format, frames, (unsigned)frames)),
                  testsupport::ReadFileBytes(Path()));
    }
    EXPECT_EQ(0u, rig.Log().Events().size());
}

TEST_F(AudioRendererTest, StopAndFlushLetABlockedReceiveGoAtOnce_Waits) {
    AudioFormat format = FormatOf(m_speech);
    const struct {
        const char* name;
        bool paused; // blocked by the pause rather than by the pace
        bool flush;
    } cases[] = {
        {"stop while paced", false, false},
        {"stop while paused", true, false},
        {"flush while paced", false, true},
        {"flush while paused", true, true},
    };
    winmmtest::ScopedEnv output("SONAVEL_WAVEOUT", "null");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendererRig rig(m_speechType);
        ASSERT_EQ(S_OK, rig.Created());
        ASSERT_EQ(S_OK, rig.Connect());
        ASSERT_EQ(S_OK, c.paused ? rig.Pause() : rig.Run());
        std::atomic<bool> returned{false};
        HRESULT pushed = E_FAIL;
        std::thread streaming([&] {
            pushed = rig.Source().Push(Sound(format, 80000)); // ten seconds
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(returned);
        if (c.flush) {
            EXPECT_EQ(S_OK, rig.Source().BeginFlush());
            streaming.join();
            EXPECT_EQ(S_FALSE, pushed);
            EXPECT_EQ(S_OK, rig.Source().EndFlush());
            // Taken again after the flush.
            EXPECT_EQ(S_OK, rig.Renderer()->Run(0));
            EXPECT_EQ(S_OK, rig.Source().Push(Sound(format, 80)));
            EXPECT_EQ(S_OK, rig.Source().EndOfStream());
            EXPECT_TRUE(rig.Log().WaitFor(EC_COMPLETE));
        } else {
            EXPECT_EQ(S_OK, rig.Stop());
            streaming.join();
            EXPECT_NE(S_OK, pushed);
            EXPECT_EQ(0u, rig.Log().Events().size());
        }
    }
}

TEST_F(AudioRendererTest, PauseHoldsTheClockAndRunGoesOnFromIt_Waits) {
    winmmtest::ScopedEnv output("SONAVEL_WAVEOUT", "null");
    AudioFormat format = FormatOf(m_speech);
    RendererRig rig(m_speechType);
    ASSERT_EQ(S_OK, rig.Created());
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(S_OK, rig.Renderer()->QueryInterface(IID_IReferenceClock,
                                                   reinterpret_cast<void**>(&clock)));
    ASSERT_EQ(S_OK, rig.Connect());
    ASSERT_EQ(S_OK, rig.Run());
    std::thread streaming([&] {
        EXPECT_EQ(S_OK, rig.Source().Push(Sound(format, 4000))); // half a second
        EXPECT_EQ(S_OK, rig.Source().EndOfStream());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(S_OK, rig.Pause());
    REFERENCE_TIME held = 0, later = 0;
    clock->GetTime(&held);
    EXPECT_GT(held, 1000000); // a tenth of a second played at least
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock->GetTime(&later);
    EXPECT_EQ(held, later);
    EXPECT_EQ(0u, rig.Log().Events().size()) << "nothing completes while paused";
    ASSERT_EQ(S_OK, rig.Run());
    streaming.join();
    ASSERT_TRUE(rig.Log().WaitFor(EC_COMPLETE));
    clock->GetTime(&later);
    EXPECT_EQ(5000000, later) << "the clock stands at the end of the sound";
    EXPECT_EQ(1u, rig.Log().Events().size());
    clock->Release();
}

TEST_F(AudioRendererTest, TheClockSignalsAdvisesAsThePlaybackReachesThem_Waits) {
    winmmtest::ScopedEnv output("SONAVEL_WAVEOUT", "null");
    AudioFormat format = FormatOf(m_speech);
    RendererRig rig(m_speechType);
    ASSERT_EQ(S_OK, rig.Created());
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(S_OK, rig.Renderer()->QueryInterface(IID_IReferenceClock,
                                                   reinterpret_cast<void**>(&clock)));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 100, nullptr);
    DWORD_PTR once = 0, periodic = 0;
    EXPECT_EQ(E_INVALIDARG, clock->AdviseTime(0, 0, (HEVENT)event, &once));
    EXPECT_EQ(E_INVALIDARG, clock->AdvisePeriodic(1, 0, (HSEMAPHORE)semaphore, &periodic));
    ASSERT_EQ(S_OK, clock->AdviseTime(1000000, 1000000, (HEVENT)event, &once)); // 0.2 s
    ASSERT_EQ(S_OK, clock->AdvisePeriodic(500000, 1000000, (HSEMAPHORE)semaphore, &periodic));
    ASSERT_EQ(S_OK, rig.Connect());
    ASSERT_EQ(S_OK, rig.Run());
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(event, 100))
        << "the clock waits for the sound";
    EXPECT_EQ(S_OK, rig.Source().Push(Sound(format, 4000)));
    EXPECT_EQ(S_OK, rig.Source().EndOfStream());
    ASSERT_TRUE(rig.Log().WaitFor(EC_COMPLETE));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 1000));
    // Released at 0.05, 0.15, 0.25, 0.35 and 0.45 s of the half second played.
    int released = 0;
    while (WaitForSingleObject(semaphore, 200) == WAIT_OBJECT_0)
        ++released;
    EXPECT_EQ(5, released);
    EXPECT_EQ(S_OK, clock->Unadvise(periodic));
    EXPECT_EQ(S_FALSE, clock->Unadvise(once)) << "a one-time advise goes once signalled";
    CloseHandle(event);
    CloseHandle(semaphore);
    clock->Release();
}

} // namespace
