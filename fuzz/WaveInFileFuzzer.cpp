// Arbitrary bytes as the WAV file a file microphone plays: opened as the capture format (8 kHz,
// 8-bit mono) and captured buffer after buffer, converted from whatever the file holds, until
// its sound has been heard (at most 64 buffers).
#include "winmm/WaveInFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The file the bytes are written to, in a folder of the run's own.
const std::string& InputPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/sonavel-fuzz-wavein.XXXXXX";
        const char* folder = mkdtemp(pattern);
        if (!folder)
            std::abort();
        return std::string(folder) + "/microphone.wav";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.wBitsPerSample = 8;
    format.nBlockAlign = 1;
    format.nAvgBytesPerSec = 8000;
    platform::WaveInFile microphone(path, true);
    if (microphone.Open(format) != MMSYSERR_NOERROR)
        return 0;
    microphone.Start();
    std::vector<BYTE> buffer(4000);
    for (int i = 0; i < 64; ++i) {
        platform::WaveInCapture got = microphone.Capture(buffer.data(), 4000, 0);
        if (got.failed || got.recorded != 4000 || buffer[3999] == 128)
            break;
    }
    microphone.Reset();
    microphone.Close();
    return 0;
}
