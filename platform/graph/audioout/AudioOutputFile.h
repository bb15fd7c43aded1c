// An output that writes what it plays as a WAV file: the stream's format in the fmt chunk and
// exactly the frames written in the data chunk, paced as a sound card plays them or (fast)
// as quickly as they come.
#pragma once

#include "graph/audioout/AudioOutput.h"
#include "graph/audioout/OutputPacer.h"

#include <string>

namespace platform::graph::audioout {

class AudioOutputFile : public AudioOutput {
public:
    AudioOutputFile(std::string linuxPath, bool fast, const AudioFormat& format);
    // Gets the header's sizes right and closes the file.
    ~AudioOutputFile() override;

    // Creates the file anew (an old one is emptied) and writes its header. S_OK, or the
    // Win32 error of the failure as an HRESULT (a directory in the file's place gives
    // ERROR_ACCESS_DENIED, a full disk ERROR_DISK_FULL).
    HRESULT Open();

    // A write the file refuses fails, and so does every later one.
    HRESULT Write(const BYTE* data, ULONG bytes) override;
    // Waits for the clock (when paced), then writes the header's sizes.
    HRESULT Drain() override;
    void Pause() override;
    void Resume() override;
    ULONGLONG Position() override;
    void Abort() override;
    void Reset() override;

private:
    // Writes the RIFF and data sizes for what the file holds (and the pad byte an odd data
    // chunk needs).
    HRESULT FinishHeader();
    HRESULT WriteAt(const BYTE* data, size_t bytes, ULONGLONG offset);

    const std::string m_path;
    const AudioFormat m_format;
    OutputPacer m_pacer;
    // Owned by the streaming thread (and Open, Reset and destruction).
    int m_fd = -1;
    ULONGLONG m_headerBytes = 0; // where the data chunk's bytes begin
    ULONGLONG m_dataBytes = 0;
    HRESULT m_failure = S_OK; // the first failed write
};

} // namespace platform::graph::audioout
