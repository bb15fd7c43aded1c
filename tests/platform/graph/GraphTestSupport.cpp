#include "GraphTestSupport.h"

#include "com/ClassObject.h"
#include "graph/filters/MediaType.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace graphtest {

using namespace platform::graph;
using namespace platform::graph::filters;

std::string PcmPattern(size_t bytes, unsigned seed) {
    std::string pcm(bytes, '\0');
    unsigned value = seed * 2654435761u;
    for (size_t i = 0; i < bytes; ++i) {
        value = value * 1103515245u + 12345u;
        pcm[i] = static_cast<char>(value >> 16);
    }
    return pcm;
}

namespace {

void Put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, unsigned long value) {
    Put16(out, value & 0xFFFF);
    Put16(out, (value >> 16) & 0xFFFF);
}

} // namespace

std::string Chunk(const char* id, const std::string& body, long sizeOverride) {
    std::string chunk(id, 4);
    Put32(chunk, sizeOverride >= 0 ? static_cast<unsigned long>(sizeOverride) : body.size());
    chunk += body;
    if (body.size() & 1)
        chunk += '\0';
    return chunk;
}

std::string MakeWav(const WavSpec& spec, const std::string& data,
                    const std::string& chunksBeforeData) {
    std::string fmt;
    WORD block = static_cast<WORD>(spec.channels * (spec.bits / 8));
    Put16(fmt, spec.tag);
    Put16(fmt, spec.channels);
    Put32(fmt, spec.rate);
    Put32(fmt, spec.rate * block);
    Put16(fmt, block);
    Put16(fmt, spec.bits);
    if (spec.tag == WAVE_FORMAT_EXTENSIBLE) {
        Put16(fmt, 22);
        Put16(fmt, spec.validBits);
        Put32(fmt, spec.channelMask);
        fmt.append(reinterpret_cast<const char*>(&spec.subFormat), sizeof(GUID));
    }
    std::string body = "WAVE" + Chunk("fmt ", fmt) + chunksBeforeData + Chunk("data", data);
    std::string file = "RIFF";
    Put32(file, body.size());
    return file + body;
}

// RecordingStream

RecordingStream::RecordingStream(const BYTE* buffer, LONGLONG total)
    : m_inner(buffer, total, CMemoryStream::kNoPacing) {}

void RecordingStream::Count() {
    ++m_calls;
    if (m_marked)
        ++m_afterMark;
}

HRESULT RecordingStream::SetPosition(LONGLONG position) {
    Count();
    return m_inner.SetPosition(position);
}

HRESULT RecordingStream::ReadBytes(BYTE* buffer, DWORD count, BOOL aligned, DWORD* bytesRead) {
    Count();
    return m_inner.ReadBytes(buffer, count, aligned, bytesRead);
}

LONGLONG RecordingStream::GetLength(LONGLONG* available) {
    Count();
    return m_inner.GetLength(available);
}

DWORD RecordingStream::GetAlignment() {
    Count();
    return m_inner.GetAlignment();
}

void RecordingStream::LockStream() {
    Count();
    m_inner.LockStream();
}

void RecordingStream::UnlockStream() {
    Count();
    m_inner.UnlockStream();
}

// CollectingRenderer

namespace {
std::atomic<CollectingRenderer*> g_last{nullptr};
std::atomic<int> g_alive{0};
} // namespace

class CollectingRenderer::Pin final : public InputPin {
public:
    explicit Pin(CollectingRenderer* owner) : InputPin(owner, u"In"), m_owner(owner) {}

    STDMETHODIMP Receive(IMediaSample* pSample) override {
        HRESULT hr = CheckStreaming();
        if (hr != S_OK)
            return hr;
        return m_owner->OnReceive(pSample);
    }
    STDMETHODIMP EndOfStream() override {
        HRESULT hr = InputPin::EndOfStream();
        if (hr == S_OK)
            m_owner->OnEndOfStream();
        return hr;
    }

protected:
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Audio && mt.formattype == FORMAT_WaveFormatEx &&
                       mt.cbFormat >= sizeof(WAVEFORMATEX)
                   ? S_OK
                   : S_FALSE;
    }

private:
    CollectingRenderer* const m_owner;
};

HRESULT CollectingRenderer::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto* renderer = new CollectingRenderer;
    HRESULT hr = renderer->QueryInterface(riid, ppv);
    renderer->Release();
    return hr;
}

CollectingRenderer::CollectingRenderer()
    : BaseFilter(CLSID_CollectingRenderer), m_pin(new Pin(this)) {
    g_last = this;
    ++g_alive;
}

CollectingRenderer::~CollectingRenderer() {
    --g_alive;
    CollectingRenderer* self = this;
    g_last.compare_exchange_strong(self, nullptr);
}

CollectingRenderer* CollectingRenderer::Last() {
    return g_last;
}

int CollectingRenderer::Alive() {
    return g_alive;
}

BasePin* CollectingRenderer::GetPin(int n) {
    return n == 0 ? m_pin.get() : nullptr;
}

STDMETHODIMP CollectingRenderer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    return BaseFilter::Stop();
}

STDMETHODIMP CollectingRenderer::Pause() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = false;
    }
    return BaseFilter::Pause();
}

HRESULT CollectingRenderer::OnReceive(IMediaSample* sample) {
    BYTE* bytes = nullptr;
    sample->GetPointer(&bytes);
    std::unique_lock<std::mutex> lock(m_lock);
    if (holdReceive) {
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_stopping || !holdReceive; });
        m_held = false;
        if (m_stopping)
            return VFW_E_WRONG_STATE;
    }
    long limit = failAfterBytes;
    if (limit >= 0 &&
        m_received.size() + sample->GetActualDataLength() > static_cast<size_t>(limit)) {
        lock.unlock();
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }
    m_received.append(reinterpret_cast<const char*>(bytes), sample->GetActualDataLength());
    m_changed.notify_all();
    return S_OK;
}

void CollectingRenderer::OnEndOfStream() {
    ++m_endOfStreams;
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

void CollectingRenderer::LetGo() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        holdReceive = false;
    }
    m_changed.notify_all();
}

bool CollectingRenderer::WaitUntilHeld(int ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_held; });
}

std::string CollectingRenderer::Received() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
}

MediaType CollectingRenderer::ConnectionType() {
    return m_pin->ConnectionType();
}

bool CollectingRenderer::WaitForBytes(size_t bytes, int ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return m_received.size() >= bytes; });
}

// RendererRegistration

namespace {
const AMOVIESETUP_MEDIATYPE kRendererTypes[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const AMOVIESETUP_PIN kRendererPins[] = {
    {const_cast<LPWSTR>(u"In"), TRUE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kRendererTypes}};
AMOVIESETUP_FILTER g_rendererSetup = {&CLSID_CollectingRenderer, u"Collecting Renderer", 0, 1,
                                      kRendererPins};
} // namespace

RendererRegistration::RendererRegistration(DWORD merit) {
    g_rendererSetup.dwMerit = merit;
    platform::graph::RegisterBuiltinFilter(&g_rendererSetup, CollectingRenderer::Create);
}

RendererRegistration::~RendererRegistration() {
    platform::graph::UnregisterBuiltinFilter(CLSID_CollectingRenderer);
}

// Threads

int WaitForThreadCount(int count, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int now = ThreadCount();
    while (now > count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = ThreadCount();
    }
    return now;
}

// Playback

Playback::Playback(std::string file, REFGUID subtype, bool recording) : bytes(std::move(file)) {
    CReaderStream* source;
    const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
    if (recording) {
        recorder.reset(new RecordingStream(data, static_cast<LONGLONG>(bytes.size())));
        source = recorder.get();
    } else {
        stream.reset(
            new CMemoryStream(data, static_cast<LONGLONG>(bytes.size()), CMemoryStream::kNoPacing));
        source = stream.get();
    }
    MediaType type(MEDIATYPE_Stream, subtype);
    HRESULT hr = S_OK;
    reader = static_cast<IBaseFilter*>(new CMemoryReaderFilter(source, &type, &hr));
    reader->AddRef();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr,
                               CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    EXPECT_EQ(graph->AddFilter(reader, nullptr), S_OK);
}

Playback::~Playback() {
    ReleaseGraph();
    if (reader != nullptr)
        ReleaseReader();
}

HRESULT Playback::Render() {
    IPin* pin = nullptr;
    HRESULT hr = reader->FindPin(u"Output", &pin);
    if (FAILED(hr))
        return hr;
    hr = graph->Render(pin);
    pin->Release();
    return hr;
}

bool Playback::SourceConnected() {
    IPin* pin = nullptr;
    if (FAILED(reader->FindPin(u"Output", &pin)))
        return false;
    IPin* peer = nullptr;
    bool connected = pin->ConnectedTo(&peer) == S_OK;
    if (peer != nullptr)
        peer->Release();
    pin->Release();
    return connected;
}

std::vector<std::u16string> Playback::FilterNames() {
    std::vector<std::u16string> names;
    IEnumFilters* filters = nullptr;
    if (FAILED(graph->EnumFilters(&filters)))
        return names;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        FILTER_INFO info = {};
        filter->QueryFilterInfo(&info);
        if (info.pGraph != nullptr)
            info.pGraph->Release();
        names.push_back(info.achName);
        filter->Release();
    }
    filters->Release();
    return names;
}

void Playback::ReleaseGraph() {
    if (events != nullptr)
        events->Release();
    if (control != nullptr)
        control->Release();
    if (graph != nullptr)
        graph->Release();
    events = nullptr;
    control = nullptr;
    graph = nullptr;
}

ULONG Playback::ReleaseReader() {
    ULONG left = reader->Release();
    reader = nullptr;
    return left;
}

bool Playback::WaitForEvent(LONG code, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        if (left < 0)
            return false;
        LONG event = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&event, &p1, &p2, static_cast<LONG>(left)) != S_OK)
            return false;
        events->FreeEventParams(event, p1, p2);
        seen.push_back(event);
        if (event == code)
            return true;
    }
}

} // namespace graphtest
