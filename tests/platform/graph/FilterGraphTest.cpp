#include "GraphTestSupport.h"

#include "com/Alloc.h"
#include "com/ClassObject.h"
#include "graph/filters/PullPin.h"
#include "graph/filters/SingleTypeOutputPin.h"
#include "graph/filters/WaveParser.h"

#include <gtest/gtest.h>

namespace {

using namespace graphtest;
using platform::graph::filters::MediaType;

const std::string kSmallWav = MakeWav(WavSpec{}, PcmPattern(800));

class FilterGraphTest : public testsupport::TempRootTest {
protected:
    RendererRegistration m_renderer;
};

TEST_F(FilterGraphTest, AddFilterNamesFiltersUniquelyAndFindsThemByName) {
    Playback playback(kSmallWav);
    IBaseFilter* parser = nullptr;
    IBaseFilter* renderer = nullptr;
    IBaseFilter* another = nullptr;
    ASSERT_EQ(platform::graph::filters::WaveParser::Create(nullptr, IID_IBaseFilter,
                                                           reinterpret_cast<void**>(&parser)),
              S_OK);
    ASSERT_EQ(
        CollectingRenderer::Create(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&renderer)),
        S_OK);
    ASSERT_EQ(
        CollectingRenderer::Create(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&another)),
        S_OK);

    EXPECT_EQ(playback.graph->AddFilter(nullptr, u"x"), E_POINTER);
    EXPECT_EQ(playback.graph->AddFilter(parser, u"Parser"), S_OK);
    EXPECT_EQ(playback.graph->AddFilter(renderer, u"Parser"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(playback.graph->AddFilter(another, nullptr), S_OK);
    EXPECT_EQ(playback.graph->AddFilter(parser, u"Again"), VFW_E_DUPLICATE_NAME);

    std::vector<std::u16string> names = playback.FilterNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], u"Parser");
    EXPECT_EQ(names[2], u"Parser 0001");
    EXPECT_FALSE(names[0].empty()); // the reader, added without a name
    EXPECT_NE(names[0], names[3]);

    FILTER_INFO info = {};
    ASSERT_EQ(renderer->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Parser 0001");
    EXPECT_NE(info.pGraph, nullptr);
    info.pGraph->Release();

    IBaseFilter* found = nullptr;
    EXPECT_EQ(playback.graph->FindFilterByName(u"Parser 0001", &found), S_OK);
    EXPECT_EQ(found, renderer);
    found->Release();
    EXPECT_EQ(playback.graph->FindFilterByName(u"Nobody", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(playback.graph->FindFilterByName(nullptr, &found), E_POINTER);

    EXPECT_EQ(playback.graph->RemoveFilter(renderer), S_OK);
    EXPECT_EQ(playback.graph->RemoveFilter(renderer), VFW_E_NOT_FOUND);
    ASSERT_EQ(renderer->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr); // left the graph: JoinFilterGraph(null, null)
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(playback.FilterNames().size(), 3u);

    // The enumerator is a snapshot that counts what it hands out.
    IEnumFilters* filters = nullptr;
    ASSERT_EQ(playback.graph->EnumFilters(&filters), S_OK);
    IBaseFilter* fetched[4] = {};
    ULONG count = 0;
    EXPECT_EQ(filters->Next(4, fetched, &count), S_FALSE);
    EXPECT_EQ(count, 3u);
    for (ULONG i = 0; i < count; ++i)
        fetched[i]->Release();
    EXPECT_EQ(filters->Reset(), S_OK);
    EXPECT_EQ(filters->Skip(3), S_OK);
    EXPECT_EQ(filters->Next(1, fetched, nullptr), S_FALSE);
    filters->Release();

    parser->Release();
    EXPECT_EQ(renderer->Release(), 0u);
    another->Release();
}

TEST_F(FilterGraphTest, RenderBuildsParserAndRendererAndDeliversThePcm) {
    std::string pcm = PcmPattern(20000);
    Playback playback(MakeWav(WavSpec{}, pcm));
    ASSERT_EQ(playback.Render(), S_OK);
    EXPECT_TRUE(playback.SourceConnected());
    std::vector<std::u16string> names = playback.FilterNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1], u"WAVE Parser");
    EXPECT_EQ(names[2], u"Collecting Renderer");
    IPin* pin = nullptr;
    ASSERT_EQ(playback.reader->FindPin(u"Output", &pin), S_OK);
    EXPECT_EQ(playback.graph->Render(pin), VFW_E_ALREADY_CONNECTED);
    pin->Release();

    CollectingRenderer* renderer = CollectingRenderer::Last();
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(playback.control->Run(), S_OK);
    ASSERT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000));
    EXPECT_EQ(renderer->Received(), pcm);
    EXPECT_EQ(playback.control->Stop(), S_OK);
    // A second playback of the same graph starts from the beginning and completes again.
    ASSERT_EQ(playback.control->Run(), S_OK);
    ASSERT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000));
    EXPECT_EQ(renderer->Received(), pcm + pcm);
    EXPECT_EQ(playback.control->Stop(), S_OK);
}

TEST_F(FilterGraphTest, RenderOfAnUnparseableStreamLeavesTheSourceAloneInTheGraph) {
    struct Case {
        const char* what;
        std::string bytes;
        GUID subtype;
    };
    const Case cases[] = {
        {"random bytes as WAVE", PcmPattern(5000, 7), MEDIASUBTYPE_WAVE},
        {"an empty stream", "", MEDIASUBTYPE_WAVE},
        {"a stream type no filter takes", kSmallWav, MEDIASUBTYPE_AIFF},
    };
    for (const Case& c : cases) {
        Playback playback(c.bytes, c.subtype);
        EXPECT_EQ(playback.Render(), VFW_E_CANNOT_RENDER) << c.what;
        EXPECT_FALSE(playback.SourceConnected()) << c.what;
        EXPECT_EQ(playback.FilterNames().size(), 1u) << c.what;
        EXPECT_EQ(CollectingRenderer::Alive(), 0) << c.what; // tried and released
    }
}

// A parser that takes any AIFF stream and offers an audio type no renderer knows, so the
// chain it starts leads nowhere.
SONAVEL_DEFINE_GUID(MEDIASUBTYPE_Unheard, 0x7A11C0DE, 0x44E2, 0x4B61, 0x9D, 0x3A, 0x1F, 0x20, 0x5E,
                    0x6B, 0x70, 0x03);
SONAVEL_DEFINE_GUID(CLSID_DeadEndParser, 0x7A11C0DE, 0x44E2, 0x4B61, 0x9D, 0x3A, 0x1F, 0x20, 0x5E,
                    0x6B, 0x70, 0x04);
std::atomic<int> g_deadEndsAlive{0};

class DeadEndParser final : public platform::graph::filters::BaseFilter,
                            private platform::graph::filters::PullClient {
public:
    DeadEndParser()
        : BaseFilter(CLSID_DeadEndParser), m_input(this, u"Input", this),
          m_output(this, u"Output") {
        ++g_deadEndsAlive;
    }
    ~DeadEndParser() override { --g_deadEndsAlive; }
    int GetPinCount() override { return 2; }
    platform::graph::filters::BasePin* GetPin(int n) override {
        return n == 0   ? static_cast<platform::graph::filters::BasePin*>(&m_input)
               : n == 1 ? &m_output
                        : nullptr;
    }

private:
    HRESULT CheckStreamType(const AM_MEDIA_TYPE& mt) override {
        return mt.subtype == MEDIASUBTYPE_AIFF ? S_OK : S_FALSE;
    }
    HRESULT CheckStream(platform::graph::filters::PullPin*, IAsyncReader*, LONGLONG) override {
        return m_output.SetOfferedType(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_Unheard), 1, 1024);
    }
    HRESULT Deliver(IMediaSample*) override { return S_OK; }
    void EndOfPull(HRESULT) override {}

    platform::graph::filters::PullPin m_input;
    platform::graph::filters::SingleTypeOutputPin m_output;
};

HRESULT CreateDeadEndParser(IUnknown*, REFIID riid, void** ppv) {
    auto* parser = new DeadEndParser;
    HRESULT hr = parser->QueryInterface(riid, ppv);
    parser->Release();
    return hr;
}

TEST_F(FilterGraphTest, AChainThatReachesNoRendererIsTakenDownAgain) {
    static const AMOVIESETUP_MEDIATYPE kIn[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_AIFF}};
    static const AMOVIESETUP_MEDIATYPE kOut[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_Unheard}};
    static const AMOVIESETUP_PIN kPins[] = {
        {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kIn},
        {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kOut}};
    static const AMOVIESETUP_FILTER kSetup = {&CLSID_DeadEndParser, u"Dead End", MERIT_NORMAL, 2,
                                              kPins};
    platform::graph::RegisterBuiltinFilter(&kSetup, CreateDeadEndParser);
    {
        Playback playback(kSmallWav, MEDIASUBTYPE_AIFF, true);
        EXPECT_EQ(playback.Render(), VFW_E_CANNOT_RENDER);
        EXPECT_FALSE(playback.SourceConnected());
        EXPECT_EQ(playback.FilterNames().size(), 1u);
        EXPECT_EQ(g_deadEndsAlive.load(), 0); // connected, then removed and released
        EXPECT_GT(playback.recorder->Calls(), 0);
    }
    platform::graph::UnregisterBuiltinFilter(CLSID_DeadEndParser);
}

// A parser for WAVE streams that is tried, counts the tries and refuses every stream.
std::atomic<int> g_refusingTries{0};

class RefusingParser final : public platform::graph::filters::BaseFilter {
public:
    RefusingParser() : BaseFilter(GUID_NULL), m_pin(this) {}
    int GetPinCount() override { return 1; }
    platform::graph::filters::BasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    class Pin final : public platform::graph::filters::InputPin {
    public:
        explicit Pin(RefusingParser* owner) : InputPin(owner, u"In") {}
        STDMETHODIMP Receive(IMediaSample*) override { return E_UNEXPECTED; }

    protected:
        HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override {
            ++g_refusingTries;
            return S_FALSE;
        }
    } m_pin;
};

HRESULT CreateRefusingParser(IUnknown*, REFIID riid, void** ppv) {
    auto* parser = new RefusingParser;
    HRESULT hr = parser->QueryInterface(riid, ppv);
    parser->Release();
    return hr;
}

SONAVEL_DEFINE_GUID(CLSID_RefusingParser, 0x7A11C0DE, 0x44E2, 0x4B61, 0x9D, 0x3A, 0x1F, 0x20, 0x5E,
                    0x6B, 0x70, 0x02);

TEST_F(FilterGraphTest, AFilterRegisteredLaterWithAHigherMeritIsTriedFirst) {
    IFilterMapper* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                               reinterpret_cast<void**>(&mapper)),
              S_OK);
    platform::RegisterBuiltinClass(CLSID_RefusingParser, CreateRefusingParser);
    ASSERT_EQ(mapper->RegisterFilter(CLSID_RefusingParser, u"Refusing Parser", MERIT_PREFERRED),
              S_OK);
    ASSERT_EQ(mapper->RegisterPin(CLSID_RefusingParser, u"In", FALSE, FALSE, FALSE, FALSE,
                                  GUID_NULL, nullptr),
              S_OK);
    ASSERT_EQ(
        mapper->RegisterPinType(CLSID_RefusingParser, u"In", MEDIATYPE_Stream, MEDIASUBTYPE_WAVE),
        S_OK);

    g_refusingTries = 0;
    {
        Playback playback(kSmallWav);
        EXPECT_EQ(playback.Render(), S_OK); // after the refusal, the WAVE parser
        EXPECT_GT(g_refusingTries.load(), 0);
        std::vector<std::u16string> names = playback.FilterNames();
        EXPECT_EQ(names,
                  (std::vector<std::u16string>{names[0], u"WAVE Parser", u"Collecting Renderer"}));
    }
    // Below the built-in parser's merit it is not tried at all: the parser takes the stream.
    ASSERT_EQ(mapper->RegisterFilter(CLSID_RefusingParser, u"Refusing Parser", MERIT_UNLIKELY),
              S_OK);
    g_refusingTries = 0;
    {
        Playback playback(kSmallWav);
        EXPECT_EQ(playback.Render(), S_OK);
        EXPECT_EQ(g_refusingTries.load(), 0);
    }
    mapper->UnregisterFilter(CLSID_RefusingParser);
    mapper->Release();
}

// A parser of AIFF streams that offers PCM to the renderer and notes each time it is paused while
// the filter downstream of it is not paused yet (a graph pauses downstream first, so that no
// filter pushes into a stopped one).
SONAVEL_DEFINE_GUID(CLSID_OrderNotingParser, 0x7A11C0DE, 0x44E2, 0x4B61, 0x9D, 0x3A, 0x1F, 0x20,
                    0x5E, 0x6B, 0x70, 0x05);
std::atomic<int> g_pausedBeforeDownstream{0};

class OrderNotingParser final : public platform::graph::filters::BaseFilter,
                                private platform::graph::filters::PullClient {
public:
    OrderNotingParser()
        : BaseFilter(CLSID_OrderNotingParser), m_input(this, u"Input", this),
          m_output(this, u"Output") {}
    int GetPinCount() override { return 2; }
    platform::graph::filters::BasePin* GetPin(int n) override {
        return n == 0   ? static_cast<platform::graph::filters::BasePin*>(&m_input)
               : n == 1 ? &m_output
                        : nullptr;
    }
    STDMETHODIMP Pause() override {
        FILTER_STATE downstream = State_Stopped;
        IPin* peer = nullptr;
        if (m_output.ConnectedTo(&peer) == S_OK && peer) {
            PIN_INFO info = {};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                info.pFilter->GetState(0, &downstream);
                info.pFilter->Release();
            }
            peer->Release();
        }
        if (downstream == State_Stopped)
            ++g_pausedBeforeDownstream;
        return BaseFilter::Pause();
    }

private:
    HRESULT CheckStreamType(const AM_MEDIA_TYPE& mt) override {
        return mt.subtype == MEDIASUBTYPE_AIFF ? S_OK : S_FALSE;
    }
    HRESULT CheckStream(platform::graph::filters::PullPin*, IAsyncReader*, LONGLONG) override {
        MediaType pcm(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
        WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
        if (!pcm.SetFormat(&format, sizeof(format)))
            return E_OUTOFMEMORY;
        return m_output.SetOfferedType(pcm, 1, 1024);
    }
    HRESULT Deliver(IMediaSample*) override { return S_OK; }
    void EndOfPull(HRESULT) override {}

    platform::graph::filters::PullPin m_input;
    platform::graph::filters::SingleTypeOutputPin m_output;
};

HRESULT CreateOrderNotingParser(IUnknown*, REFIID riid, void** ppv) {
    auto* parser = new OrderNotingParser;
    HRESULT hr = parser->QueryInterface(riid, ppv);
    parser->Release();
    return hr;
}

// Each non-throwing allocation of Run failed in turn, the pin enumerators of the graph's walks
// among them: the playback either does not begin (Run fails with E_OUTOFMEMORY and the graph is
// stopped) or begins with every filter paused after the one downstream of it. A walk that went on
// without a filter's pins paused the parser before its renderer.
TEST_F(FilterGraphTest, ARunWhoseAllocationsFailStartsNothingOrPausesDownstreamFirst) {
    static const AMOVIESETUP_MEDIATYPE kIn[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_AIFF}};
    static const AMOVIESETUP_MEDIATYPE kOut[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
    static const AMOVIESETUP_PIN kPins[] = {
        {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kIn},
        {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kOut}};
    static const AMOVIESETUP_FILTER kSetup = {&CLSID_OrderNotingParser, u"Order Noting",
                                              MERIT_NORMAL, 2, kPins};
    platform::graph::RegisterBuiltinFilter(&kSetup, CreateOrderNotingParser);
    int points = 0;
    for (int k = 1; k <= 100 && !::testing::Test::HasFailure(); ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        Playback playback(kSmallWav, MEDIASUBTYPE_AIFF);
        ASSERT_EQ(playback.Render(), S_OK);
        g_pausedBeforeDownstream = 0;
        platform::testing::FailNoThrowAllocation(k);
        const HRESULT hr = playback.control->Run();
        const bool reached = platform::testing::PendingNoThrowFailure() == 0;
        platform::testing::FailNoThrowAllocation(0);
        OAFilterState state = State_Running;
        EXPECT_EQ(playback.control->GetState(0, &state), S_OK);
        if (FAILED(hr)) {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(state, State_Stopped);
        } else {
            EXPECT_EQ(state, State_Running);
            EXPECT_EQ(g_pausedBeforeDownstream.load(), 0);
        }
        EXPECT_EQ(playback.control->Stop(), S_OK);
        if (!reached)
            break;
        ++points;
    }
    EXPECT_GT(points, 3);
    platform::graph::UnregisterBuiltinFilter(CLSID_OrderNotingParser);
}

TEST_F(FilterGraphTest, ConnectDirectAndDisconnectRefuseWhileRunning) {
    Playback playback(MakeWav(WavSpec{}, PcmPattern(400000)));
    ASSERT_EQ(playback.Render(), S_OK);
    CollectingRenderer* renderer = CollectingRenderer::Last();
    renderer->holdReceive = true;
    IPin* out = nullptr;
    ASSERT_EQ(playback.reader->FindPin(u"Output", &out), S_OK);
    ASSERT_EQ(playback.control->Pause(), S_OK);
    OAFilterState state = -1;
    EXPECT_EQ(playback.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(playback.graph->Disconnect(out), VFW_E_NOT_STOPPED);
    EXPECT_EQ(playback.graph->ConnectDirect(out, out, nullptr), VFW_E_NOT_STOPPED);
    IPin* in = nullptr;
    ASSERT_EQ(out->ConnectedTo(&in), S_OK);
    EXPECT_EQ(playback.graph->Reconnect(in), VFW_E_NOT_STOPPED);
    ASSERT_EQ(playback.control->Stop(), S_OK);
    EXPECT_EQ(playback.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(playback.graph->Reconnect(in), S_OK);
    EXPECT_TRUE(playback.SourceConnected());
    EXPECT_EQ(playback.graph->Disconnect(out), S_OK);
    EXPECT_EQ(playback.graph->Disconnect(in), S_OK);
    EXPECT_EQ(playback.graph->ConnectDirect(in, out, nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(playback.graph->ConnectDirect(out, in, nullptr), S_OK);
    in->Release();
    out->Release();
}

TEST_F(FilterGraphTest, ReleasingTheGraphTearsEverythingDownAndDestroysTheReader) {
    Playback playback(MakeWav(WavSpec{}, PcmPattern(400000)));
    ASSERT_EQ(playback.Render(), S_OK);
    CollectingRenderer::Last()->holdReceive = true;
    ASSERT_EQ(playback.control->Run(), S_OK);
    int before = ThreadCount();
    playback.ReleaseGraph(); // while running
    EXPECT_EQ(CollectingRenderer::Alive(), 0);
    EXPECT_EQ(playback.ReleaseReader(), 0u); // the playback held the last reference
    EXPECT_LE(WaitForThreadCount(before - 1, 2000), before - 1); // the pull thread is gone
}

TEST_F(FilterGraphTest, EveryRendererMustReportBeforeTheGraphCompletes) {
    // Two renderers in one graph: the second one's EC_COMPLETE makes the graph's.
    Playback first(kSmallWav);
    IMediaEventSink* sink = nullptr;
    ASSERT_EQ(first.graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)),
              S_OK);
    ASSERT_EQ(first.Render(), S_OK);
    IBaseFilter* extra = nullptr;
    ASSERT_EQ(
        CollectingRenderer::Create(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&extra)),
        S_OK);
    ASSERT_EQ(first.graph->AddFilter(extra, u"Extra"), S_OK);
    // An unconnected renderer is no renderer of this playback: one report completes it.
    ASSERT_EQ(first.control->Run(), S_OK);
    ASSERT_TRUE(first.WaitForEvent(EC_COMPLETE, 5000));
    // Reports outside a playback, and a second report, are dropped.
    EXPECT_EQ(sink->Notify(EC_COMPLETE, S_OK, 1), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(first.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    ASSERT_EQ(first.control->Stop(), S_OK);
    EXPECT_EQ(sink->Notify(EC_COMPLETE, S_OK, 1), S_OK);
    EXPECT_EQ(first.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // Other events pass as they come.
    EXPECT_EQ(sink->Notify(EC_USER + 5, 11, 22), S_OK);
    EXPECT_EQ(first.events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_USER + 5);
    EXPECT_EQ(p1, 11);
    EXPECT_EQ(p2, 22);
    sink->Release();
    extra->Release();
}

} // namespace
