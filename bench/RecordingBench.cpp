// The voice test over one 4000-byte capture buffer, against plain scans of the same bytes, and
// the whole per-buffer step of a recording that hears speech: the test, the counters and the
// 4000-byte write to temp.wav.
//
// The control is made in this program (as a module makes it) on a machine root of its own
// under the temporary folder, with no mixer.
#include "afx/Framework.h"
#include "control/SonavelCtrl.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class CBenchApp : public COleControlModule {};
CBenchApp theApp;

const int kBufferBytes = CSonavelCtrl::kCaptureBufferBytes;

// The loudest quiet samples of the default sensitivity (T = 109), so every byte is compared.
std::vector<BYTE> QuietBuffer() {
    std::vector<BYTE> buffer(kBufferBytes);
    for (int i = 0; i < kBufferBytes; ++i)
        buffer[i] = static_cast<BYTE>(i % 2 ? 109 : 147);
    return buffer;
}

// A speech-like buffer: a loud sample only at its very end.
std::vector<BYTE> LateLoudBuffer() {
    std::vector<BYTE> buffer = QuietBuffer();
    buffer.back() = 200;
    return buffer;
}

struct Machine {
    Machine() {
        char pattern[] = "/tmp/sonavel-bench-XXXXXX";
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp ? std::string(tmp) + "/sonavel-bench-XXXXXX" : pattern;
        root = mkdtemp(dir.data());
        setenv("SONAVEL_ROOT", root.c_str(), 1);
        setenv("SONAVEL_MIXER", "none", 1);
        setenv("SONAVEL_WAVEIN", "none", 1);
    }
    ~Machine() {
        std::string command = "rm -rf '" + root + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
    std::string root;
};

CSonavelCtrl* Control() {
    static Machine machine;
    static std::unique_ptr<CSonavelCtrl> control = [] {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        return std::make_unique<CSonavelCtrl>();
    }();
    return control.get();
}

void BM_ContainsVoice_Quiet(benchmark::State& state) {
    CSonavelCtrl* control = Control();
    std::vector<BYTE> buffer = QuietBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.data());
        bool loud = control->ContainsVoice(buffer.data(), kBufferBytes);
        benchmark::DoNotOptimize(loud);
    }
    state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_ContainsVoice_Quiet);

void BM_ContainsVoice_LoudAtEnd(benchmark::State& state) {
    CSonavelCtrl* control = Control();
    std::vector<BYTE> buffer = LateLoudBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.data());
        bool loud = control->ContainsVoice(buffer.data(), kBufferBytes);
        benchmark::DoNotOptimize(loud);
    }
    state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_ContainsVoice_LoudAtEnd);

// The baseline: the C library's scan for a byte that is not there.
void BM_PlainScan_Memchr(benchmark::State& state) {
    std::vector<BYTE> buffer = QuietBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.data());
        const void* found = std::memchr(buffer.data(), 0, kBufferBytes);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_PlainScan_Memchr);

// For scale: a byte-at-a-time loop that stops at the first match, as the test reads.
void BM_PlainScan_ByteLoop(benchmark::State& state) {
    std::vector<BYTE> buffer = QuietBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.data());
        const BYTE* data = buffer.data();
        bool found = false;
        for (int i = 0; i < kBufferBytes; ++i) {
            if (data[i] == 0) {
                found = true;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_PlainScan_ByteLoop);

// Speech heard, saving: each buffer is tested (twice, as the step does after the first speech)
// and written. The file is started afresh every 2500 buffers (10 MB) outside the timing.
void BM_ProcessCaptureBuffer_SpeechWritten(benchmark::State& state) {
    CSonavelCtrl* control = Control();
    std::vector<BYTE> buffer = LateLoudBuffer();
    const int kBuffersPerFile = 2500;
    control->m_bSaveToFile = true;
    control->m_bVoiceDetected = true;
    control->m_nSilentBuffers = 0;
    if (!control->OpenWaveFile()) {
        state.SkipWithError("temp.wav cannot be made");
        return;
    }
    int written = 0;
    for (auto _ : state) {
        bool stopped = control->ProcessCaptureBuffer(buffer.data(), kBufferBytes);
        benchmark::DoNotOptimize(stopped);
        if (++written == kBuffersPerFile) {
            state.PauseTiming();
            control->FinishWaveFile();
            control->OpenWaveFile();
            written = 0;
            state.ResumeTiming();
        }
    }
    control->FinishWaveFile();
    control->m_bVoiceDetected = false;
    state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_ProcessCaptureBuffer_SpeechWritten);

// Listening only: the same decisions without the file.
void BM_ProcessCaptureBuffer_SpeechListened(benchmark::State& state) {
    CSonavelCtrl* control = Control();
    std::vector<BYTE> buffer = LateLoudBuffer();
    control->m_bSaveToFile = false;
    control->m_bVoiceDetected = true;
    control->m_nSilentBuffers = 0;
    for (auto _ : state) {
        bool stopped = control->ProcessCaptureBuffer(buffer.data(), kBufferBytes);
        benchmark::DoNotOptimize(stopped);
    }
    control->m_bVoiceDetected = false;
    control->m_bSaveToFile = true;
    state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_ProcessCaptureBuffer_SpeechListened);

} // namespace

BENCHMARK_MAIN();
