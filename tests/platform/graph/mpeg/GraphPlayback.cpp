/*
 * Plays a file's bytes through a filter graph and reports what happened at each step.
 * PlayThroughGraph builds a GraphSession, copies its state into a Playback, runs it and collects
 * events; the session's destructor then stops and releases everything. The renderer's output is
 * chosen through an environment variable, so a WaveOutSetting or FileOutput has to exist before
 * the session and outlive it.
 */
#include "GraphPlayback.h"

#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "fixtures/Sound.h"
#include "graph/EventCodes.h"
#include "graph/MediaTypes.h"
#include "memsource/MemoryReaderFilter.h"
#include "support/TestRoot.h"

#include <cstdlib>

namespace mpegfiles {

GraphSession::GraphSession(const std::string& file, const GUID& subtype)
    : m_file(file), m_stream(reinterpret_cast<const BYTE*>(m_file.data()), (LONGLONG)m_file.size(),
                             CMemoryStream::kNoPacing) {
    // Paired with CoUninitialize in the destructor, so a session must be destroyed on the thread
    // that made it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CMediaTypeRecord type;
    type.majortype = MEDIATYPE_Stream;
    type.subtype = subtype;
    HRESULT hr = S_OK;
    m_filter = new CMemoryReaderFilter(&m_stream, &type, &hr);
    // The session's own reference keeps the filter usable in SourceConnected and the destructor
    // even when the graph never took it.
    m_filter->BaseFilter()->AddRef();
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph))) ||
        FAILED(m_graph->AddFilter(m_filter->BaseFilter(), nullptr)))
        return;
    // From here a failure belongs to Render; an earlier return leaves m_render at E_FAIL and the
    // control pointers null.
    m_made = true;
    m_render = m_graph->Render(m_filter->OutputPin()->AsPin());
    if (FAILED(m_render))
        return;
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    m_graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_events));
}

GraphSession::~GraphSession() {
    if (m_control != nullptr) {
        // Stopping comes first because m_stream and m_file, which the filter reads from, are
        // destroyed after this body.
        m_control->Stop();
        m_control->Release();
    }
    if (m_events != nullptr)
        m_events->Release();
    m_filter->BaseFilter()->Release();
    if (m_graph != nullptr)
        m_graph->Release();
    CoUninitialize();
}

bool GraphSession::SourceConnected() const {
    IPin* peer = nullptr;
    if (m_filter->OutputPin()->AsPin()->ConnectedTo(&peer) != S_OK)
        return false;
    // ConnectedTo hands back a counted reference.
    peer->Release();
    return true;
}

std::vector<long> GraphSession::EventsUntilComplete(long timeoutMs, bool* complete) {
    std::vector<long> codes;
    *complete = false;
    if (m_events == nullptr)
        return codes;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (m_events->GetEvent(&code, &p1, &p2, timeoutMs) == S_OK) {
        m_events->FreeEventParams(code, p1, p2);
        codes.push_back(code);
        if (code == EC_COMPLETE) {
            *complete = true;
            break;
        }
    }
    return codes;
}

Playback PlayThroughGraph(const std::string& file, const GUID& subtype, long timeoutMs) {
    Playback playback;
    GraphSession session(file, subtype);
    playback.graphMade = session.Made();
    playback.render = session.RenderResult();
    playback.sourceConnected = session.SourceConnected();
    // Nothing rendered, so run keeps E_FAIL and events stays empty.
    if (session.Control() == nullptr)
        return playback;
    playback.run = session.Control()->Run();
    if (SUCCEEDED(playback.run))
        playback.events = session.EventsUntilComplete(timeoutMs, &playback.complete);
    return playback;
}

WaveOutSetting::WaveOutSetting(const std::string& value) {
    if (const char* previous = std::getenv("SONAVEL_WAVEOUT")) {
        // Copied because the setenv below may invalidate the pointer getenv gave.
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv("SONAVEL_WAVEOUT", value.c_str(), 1);
}

WaveOutSetting::~WaveOutSetting() {
    // An unset variable is removed again, not left as an empty one. Nested settings must end in
    // reverse order.
    if (m_hadPrevious)
        setenv("SONAVEL_WAVEOUT", m_previous.c_str(), 1);
    else
        unsetenv("SONAVEL_WAVEOUT");
}

FileOutput::FileOutput(const std::string& path, bool paced)
    : m_path(path), m_setting("file:" + path + (paced ? "" : ",fast")) {}

bool FileOutput::Read(unsigned* rate, unsigned* channels, unsigned* bits, std::string* pcm) const {
    const fixtures::WavContent wav = fixtures::ParseWav(testsupport::ReadFileBytes(m_path));
    // A data size that disagrees with the bytes present counts as failure, and the outputs stay
    // untouched.
    if (!wav.wave || !wav.data || !wav.format || wav.pcm.size() != wav.dataSize)
        return false;
    *channels = wav.channels;
    *rate = wav.rate;
    *bits = wav.bits;
    *pcm = wav.pcm;
    return true;
}

} // namespace mpegfiles
