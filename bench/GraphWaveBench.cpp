// The media graph's own cost on the plainest playback: a 60-second 44.1 kHz 16-bit stereo WAV
// file (10.6 MB) played from memory through a new graph (the system's reader filter, the WAVE
// parser, the renderer writing to the file output at /dev/null without pacing, until
// EC_COMPLETE), against copying the same PCM once through a 64 KiB buffer into /dev/null, the
// least a playback that hands its bytes on must do. bench/README.md gives the measured ratio.
#include "GraphRun.h"

#include "com/ComInit.h"
#include "graph/MediaTypes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t kPcmBytes = 60 * 44100 * 4;

void Put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

const std::string& WavFile() {
    static const std::string file = [] {
        std::string wav = "RIFF";
        Put(wav, static_cast<uint32_t>(36 + kPcmBytes), 4);
        wav += "WAVEfmt ";
        Put(wav, 16, 4);
        Put(wav, 1, 2);
        Put(wav, 2, 2);
        Put(wav, 44100, 4);
        Put(wav, 44100 * 4, 4);
        Put(wav, 4, 2);
        Put(wav, 16, 2);
        wav += "data";
        Put(wav, static_cast<uint32_t>(kPcmBytes), 4);
        uint32_t value = 1;
        for (size_t i = 0; i < kPcmBytes; ++i) {
            value = value * 1103515245u + 12345u;
            wav.push_back(static_cast<char>(value >> 16));
        }
        return wav;
    }();
    return file;
}

void BM_GraphWave(benchmark::State& state) {
    const std::string& file = WavFile();
    char root[] = "/tmp/sonavel-bench-root-XXXXXX";
    setenv("SONAVEL_ROOT", mkdtemp(root), 1);
    setenv("SONAVEL_WAVEOUT", "file:/dev/null,fast", 1);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (auto _ : state) {
        if (graphrun::PlayBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                MEDIASUBTYPE_WAVE, 30000)
                .outcome != graphrun::RunResult::Outcome::Complete) {
            state.SkipWithError("the playback did not complete");
            break;
        }
    }
    CoUninitialize();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPcmBytes));
}
BENCHMARK(BM_GraphWave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyPcm(benchmark::State& state) {
    const std::string& file = WavFile();
    std::vector<char> buffer(65536);
    int fd = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        for (size_t at = 44; at < file.size(); at += buffer.size()) {
            size_t n = std::min(buffer.size(), file.size() - at);
            std::memcpy(buffer.data(), file.data() + at, n);
            benchmark::ClobberMemory();
            benchmark::DoNotOptimize(write(fd, buffer.data(), n));
        }
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPcmBytes));
}
BENCHMARK(BM_CopyPcm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
