// A file's bytes played as the memory player plays them: a CMemoryStream over them, a
// CMemoryReaderFilter offering MEDIATYPE_Stream with the given subtype, a new graph that
// renders the filter's pin and runs; the renderer is whatever SONAVEL_WAVEOUT says.
#pragma once

#include "com/Guid.h"
#include "win32/Errors.h"

#include <string>
#include <vector>

namespace mpegfiles {

struct Playback {
    bool graphMade = false; // CoCreateInstance(CLSID_FilterGraph) and AddFilter succeeded
    HRESULT render = E_FAIL;
    HRESULT run = E_FAIL;
    std::vector<long> events;     // codes in the order GetEvent gave them, up to EC_COMPLETE
    bool complete = false;        // EC_COMPLETE came within the time-out
    bool sourceConnected = false; // the reader's pin was connected after Render
};

Playback PlayThroughGraph(const std::string& file, const GUID& subtype, long timeoutMs = 20000);

// SONAVEL_WAVEOUT=file:PATH,fast for the life of the object.
class FileOutput {
public:
    explicit FileOutput(const std::string& path);
    ~FileOutput();
    // The PCM and format of the WAV file the renderer wrote.
    bool Read(unsigned* rate, unsigned* channels, unsigned* bits, std::string* pcm) const;

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

} // namespace mpegfiles
