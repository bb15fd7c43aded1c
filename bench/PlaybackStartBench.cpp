// PlayFile of a 1 MB MP3 up to the first sample the audio renderer puts out: the file read in
// one read, the stream, the reader filter, the graph built by rendering the pin (the MPEG
// decoder and the renderer), Run, and the decoder's first frame reaching the output. The output
// is the fast file output on the machine's temporary folder; the first sample is the moment the
// graph's reference clock (the renderer's, which counts the frames written) leaves 0. Beside it,
// the file read alone; the counter until_run_ms is the part until PlayFile returned with the
// graph running. bench/README.md gives the goal and the figures.
#include "GraphRun.h"

#include "com/ComInit.h"
#include "graph/DShow.h"
#include "playback/MemoryPlayer.h"
#include "win32/File.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A folder of the run's own, with a 1 MB MP3 (about 65 s of 128 kbit/s stereo) made by sox
// and lame, and the output file's setting pointing into it.
struct Files {
    std::string dir;
    std::string mp3;
    bool ok = false;
    Files() {
        char pattern[] = "/tmp/sonavel-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        mp3 = dir + "/speech.mp3";
        std::string wav = dir + "/source.wav";
        std::string make = "sox -n -r 44100 -c 2 -b 16 '" + wav +
                           "' synth 66 sine 300-900 >/dev/null 2>&1 && lame --quiet -b 128 '" +
                           wav + "' '" + mp3 + "' >/dev/null 2>&1";
        ok = std::system(make.c_str()) == 0;
        std::remove(wav.c_str());
        setenv("SONAVEL_ROOT", dir.c_str(), 1);
        setenv("SONAVEL_WAVEOUT", ("file:" + dir + "/played.wav,fast").c_str(), 1);
    }
    ~Files() {
        std::string clean = "rm -rf '" + dir + "'";
        if (!dir.empty() && std::system(clean.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

void BM_PlayFileToFirstSample(benchmark::State& state) {
    Files& files = TheFiles();
    if (!files.ok) {
        state.SkipWithError("sox or lame could not make the MP3");
        return;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CMemoryPlayer player(nullptr);
    double running = 0; // seconds until PlayFile returned, summed
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        if (!player.PlayFile(files.mp3.c_str())) {
            state.SkipWithError("PlayFile failed");
            break;
        }
        running += std::chrono::duration<double>(Clock::now() - start).count();
        IReferenceClock* clock = graphrun::GraphClock(player.GetMediaEvent());
        if (!clock) {
            state.SkipWithError("the graph has no clock");
            break;
        }
        REFERENCE_TIME time = 0;
        while (SUCCEEDED(clock->GetTime(&time)) && time <= 0) {
        }
        Clock::time_point first = Clock::now();
        clock->Release();
        player.Stop();
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    }
    // The share of it until the graph runs (PlayFile returned), in milliseconds.
    state.counters["until_run_ms"] =
        benchmark::Counter(running * 1000, benchmark::Counter::kAvgIterations);
    CoUninitialize();
}
BENCHMARK(BM_PlayFileToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond);

// The part of it that is the file read: open, size, one read of the whole file, close.
void BM_ReadWholeFile(benchmark::State& state) {
    Files& files = TheFiles();
    std::vector<BYTE> buffer(4 << 20);
    for (auto _ : state) {
        HANDLE file = CreateFileA(files.mp3.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        DWORD size = GetFileSize(file, nullptr), read = 0;
        ReadFile(file, buffer.data(), size, &read, nullptr);
        CloseHandle(file);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
