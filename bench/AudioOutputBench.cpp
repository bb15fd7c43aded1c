// The fast file output's cost on the decode path: a minute of 44.1 kHz stereo PCM handed to
// the output SONAVEL_WAVEOUT=file:/dev/null,fast names, in blocks of one MPEG audio frame's
// samples (1152 frames), against plain write(2) calls of the same blocks to /dev/null.
// bench/README.md gives the measured ratio.
#include "graph/audioout/AudioOutput.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t kBlockBytes = 1152 * 4;
const size_t kBlocks = 60 * 44100 / 1152;

std::vector<BYTE>& Block() {
    static std::vector<BYTE> block = [] {
        std::vector<BYTE> bytes(kBlockBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<BYTE>(i * 7);
        return bytes;
    }();
    return block;
}

platform::graph::audioout::AudioFormat Stereo() {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 44100;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = 4;
    wave.nAvgBytesPerSec = 44100 * 4;
    platform::graph::audioout::AudioFormat format;
    platform::graph::audioout::AudioFormat::FromWave(reinterpret_cast<const BYTE*>(&wave),
                                                     sizeof wave, &format);
    return format;
}

void BM_FastFileOutput(benchmark::State& state) {
    setenv("SONAVEL_WAVEOUT", "file:/dev/null,fast", 1);
    platform::graph::audioout::AudioFormat format = Stereo();
    const std::vector<BYTE>& block = Block();
    for (auto _ : state) {
        std::unique_ptr<platform::graph::audioout::AudioOutput> output;
        if (FAILED(platform::graph::audioout::OpenAudioOutput(format, &output))) {
            state.SkipWithError("the output does not open");
            return;
        }
        for (size_t i = 0; i < kBlocks; ++i)
            output->Write(block.data(), (ULONG)block.size());
        output->Drain();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBlocks * kBlockBytes);
}
BENCHMARK(BM_FastFileOutput)->Unit(benchmark::kMillisecond);

void BM_WriteBaseline(benchmark::State& state) {
    const std::vector<BYTE>& block = Block();
    for (auto _ : state) {
        int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        for (size_t i = 0; i < kBlocks; ++i)
            benchmark::DoNotOptimize(::write(fd, block.data(), block.size()));
        ::close(fd);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBlocks * kBlockBytes);
}
BENCHMARK(BM_WriteBaseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
