// A file's bytes played as the memory player plays them: a CMemoryStream over them, a
// CMemoryReaderFilter offering MEDIATYPE_Stream with the given subtype, a new graph that
// renders the filter's pin and runs; the renderer is whatever SONAVEL_WAVEOUT says.
#pragma once

#include "com/Guid.h"
#include "graph/Control.h"
#include "playback/MemoryStream.h"
#include "win32/Errors.h"

#include <string>
#include <vector>

class CMemoryReaderFilter;

namespace mpegfiles {

// One graph over a file's bytes, made and rendered at construction and driven by the caller on
// its own thread. Destruction stops and tears it down in the memory player's order.
class GraphSession {
public:
    GraphSession(const std::string& file, const GUID& subtype);
    ~GraphSession();
    GraphSession(const GraphSession&) = delete;
    GraphSession& operator=(const GraphSession&) = delete;

    bool Made() const { return m_made; } // the graph was created and took the filter
    HRESULT RenderResult() const { return m_render; }
    bool SourceConnected() const; // the reader's pin has a peer
    // Null unless Render succeeded.
    IMediaControl* Control() { return m_control; }
    // The event codes GetEvent gives (each waited for up to timeoutMs) up to and including
    // EC_COMPLETE; *complete says whether it came.
    std::vector<long> EventsUntilComplete(long timeoutMs, bool* complete);

private:
    std::string m_file;
    CMemoryStream m_stream;
    CMemoryReaderFilter* m_filter = nullptr;
    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEventEx* m_events = nullptr;
    bool m_made = false;
    HRESULT m_render = E_FAIL;
};

struct Playback {
    bool graphMade = false;
    HRESULT render = E_FAIL;
    HRESULT run = E_FAIL;
    std::vector<long> events;     // codes in the order GetEvent gave them, up to EC_COMPLETE
    bool complete = false;        // EC_COMPLETE came within the time-out
    bool sourceConnected = false; // the reader's pin was connected after Render
};

// Renders, runs until EC_COMPLETE (or the time-out) and stops.
Playback PlayThroughGraph(const std::string& file, const GUID& subtype, long timeoutMs = 20000);

// SONAVEL_WAVEOUT set to `value` for the life of the object.
class WaveOutSetting {
public:
    explicit WaveOutSetting(const std::string& value);
    ~WaveOutSetting();

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

// SONAVEL_WAVEOUT=file:PATH (with ",fast" unless paced) for the life of the object.
class FileOutput {
public:
    explicit FileOutput(const std::string& path, bool paced = false);
    // The PCM and format of the WAV file the renderer wrote.
    bool Read(unsigned* rate, unsigned* channels, unsigned* bits, std::string* pcm) const;

private:
    std::string m_path;
    WaveOutSetting m_setting;
};

} // namespace mpegfiles
