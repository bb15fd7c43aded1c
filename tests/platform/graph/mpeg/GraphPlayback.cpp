#include "GraphPlayback.h"

#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "graph/Control.h"
#include "graph/EventCodes.h"
#include "graph/MediaTypes.h"
#include "memsource/MemoryReaderFilter.h"
#include "playback/MemoryStream.h"
#include "support/TestRoot.h"

#include <cstdlib>

namespace mpegfiles {
namespace {

uint32_t Le(const std::string& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | (uint8_t)bytes[at + i];
    return value;
}

} // namespace

Playback PlayThroughGraph(const std::string& file, const GUID& subtype, long timeoutMs) {
    Playback playback;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CMemoryStream stream(reinterpret_cast<const BYTE*>(file.data()), (LONGLONG)file.size(),
                         CMemoryStream::kNoPacing);
    CMediaTypeRecord type;
    type.majortype = MEDIATYPE_Stream;
    type.subtype = subtype;
    HRESULT hr = S_OK;
    CMemoryReaderFilter* filter = new CMemoryReaderFilter(&stream, &type, &hr);
    filter->BaseFilter()->AddRef();
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph))) &&
        SUCCEEDED(graph->AddFilter(filter->BaseFilter(), nullptr))) {
        playback.graphMade = true;
        IPin* pin = filter->OutputPin()->AsPin();
        playback.render = graph->Render(pin);
        IPin* peer = nullptr;
        if (pin->ConnectedTo(&peer) == S_OK) {
            playback.sourceConnected = true;
            peer->Release();
        }
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    }
    if (SUCCEEDED(playback.render) && control != nullptr && events != nullptr) {
        playback.run = control->Run();
        if (SUCCEEDED(playback.run)) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (events->GetEvent(&code, &p1, &p2, timeoutMs) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                playback.events.push_back(code);
                if (code == EC_COMPLETE) {
                    playback.complete = true;
                    break;
                }
            }
        }
        control->Stop();
    }
    if (control != nullptr)
        control->Release();
    if (events != nullptr)
        events->Release();
    filter->BaseFilter()->Release();
    if (graph != nullptr)
        graph->Release();
    CoUninitialize();
    return playback;
}

FileOutput::FileOutput(const std::string& path) : m_path(path) {
    if (const char* previous = std::getenv("SONAVEL_WAVEOUT")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv("SONAVEL_WAVEOUT", ("file:" + path + ",fast").c_str(), 1);
}

FileOutput::~FileOutput() {
    if (m_hadPrevious)
        setenv("SONAVEL_WAVEOUT", m_previous.c_str(), 1);
    else
        unsetenv("SONAVEL_WAVEOUT");
}

bool FileOutput::Read(unsigned* rate, unsigned* channels, unsigned* bits, std::string* pcm) const {
    std::string wav = testsupport::ReadFileBytes(m_path);
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0)
        return false;
    bool format = false;
    for (size_t chunk = 12; chunk + 8 <= wav.size();) {
        uint32_t size = Le(wav, chunk + 4, 4);
        if (wav.compare(chunk, 4, "fmt ") == 0 && chunk + 24 <= wav.size()) {
            *channels = Le(wav, chunk + 10, 2);
            *rate = Le(wav, chunk + 12, 4);
            *bits = Le(wav, chunk + 22, 2);
            format = true;
        } else if (wav.compare(chunk, 4, "data") == 0) {
            if (!format || size > wav.size() - chunk - 8)
                return false;
            *pcm = wav.substr(chunk + 8, size);
            return true;
        }
        chunk += 8 + size + (size & 1);
    }
    return false;
}

} // namespace mpegfiles
