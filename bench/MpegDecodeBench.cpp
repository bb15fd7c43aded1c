// Decoding a 60-second 44.1 kHz stereo MP3 (lame, 128 kbit/s, made at start-up): the mpg123
// program writing it to /dev/null, against the same file played from memory through the graph
// (the system's reader filter, the MPEG audio decoder, the renderer writing to the file output
// at /dev/null without pacing, until EC_COMPLETE), and against the MPEG audio core alone.
// bench/README.md gives the goal and measured ratios.
#include "GraphRun.h"

#include "com/ComInit.h"
#include "graph/MediaTypes.h"
#include "graph/mpeg/MpegDecoder.h"
#include "graph/mpeg/MpegProbe.h"
#include "win32/Errors.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

const double kSeconds = 60;
const unsigned kRate = 44100;

void Put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back((char)((value >> (8 * i)) & 0xFF));
}

// The MP3 file's path and bytes, made once.
struct Mp3File {
    std::string dir;
    std::string path;
    std::string bytes;
};

const Mp3File& File() {
    static Mp3File file = [] {
        Mp3File f;
        char pattern[] = "/tmp/sonavel-bench-mpeg-XXXXXX";
        f.dir = mkdtemp(pattern);
        size_t count = (size_t)(kSeconds * kRate);
        std::string pcm;
        pcm.reserve(count * 4);
        for (size_t i = 0; i < count; ++i) {
            // A chord that moves, so every frame has work in it.
            double t = (double)i / kRate;
            double left =
                8000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1230 * t);
            double right = 8000 * std::sin(2 * M_PI * (330 + 50 * std::sin(t)) * t);
            Put(pcm, (uint32_t)(int16_t)std::lround(left), 2);
            Put(pcm, (uint32_t)(int16_t)std::lround(right), 2);
        }
        std::string wav = "RIFF";
        Put(wav, (uint32_t)(36 + pcm.size()), 4);
        wav += "WAVEfmt ";
        Put(wav, 16, 4);
        Put(wav, 1, 2);
        Put(wav, 2, 2);
        Put(wav, kRate, 4);
        Put(wav, kRate * 4, 4);
        Put(wav, 4, 2);
        Put(wav, 16, 2);
        wav += "data";
        Put(wav, (uint32_t)pcm.size(), 4);
        wav += pcm;
        std::string wavPath = f.dir + "/tone.wav";
        std::ofstream(wavPath, std::ios::binary) << wav;
        f.path = f.dir + "/tone.mp3";
        std::string command = "lame --quiet -b 128 '" + wavPath + "' '" + f.path + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "lame failed\n");
            std::exit(1);
        }
        std::remove(wavPath.c_str());
        std::ifstream in(f.path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        f.bytes = all.str();
        return f;
    }();
    return file;
}

void BM_Mpg123Program(benchmark::State& state) {
    const Mp3File& file = File();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"mpg123", "-q", "-w", "/dev/null", file.path.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "mpg123", &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            state.SkipWithError("mpg123 cannot be started");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("mpg123 failed");
            break;
        }
    }
}
BENCHMARK(BM_Mpg123Program)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GraphDecode(benchmark::State& state) {
    const Mp3File& file = File();
    char root[] = "/tmp/sonavel-bench-root-XXXXXX";
    setenv("SONAVEL_ROOT", mkdtemp(root), 1);
    setenv("SONAVEL_WAVEOUT", "file:/dev/null,fast", 1);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (auto _ : state) {
        if (graphrun::PlayBytes(reinterpret_cast<const uint8_t*>(file.bytes.data()),
                                file.bytes.size(), MEDIASUBTYPE_MPEG1Audio, 30000)
                .outcome != graphrun::RunResult::Outcome::Complete) {
            state.SkipWithError("the playback did not complete");
            break;
        }
    }
    CoUninitialize();
}
BENCHMARK(BM_GraphDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MpegCoreDecode(benchmark::State& state) {
    const Mp3File& file = File();
    const std::string& bytes = file.bytes;
    std::vector<uint8_t> out(64 * 1024);
    size_t decoded = 0;
    for (auto _ : state) {
        auto read = [&](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
            size_t n = offset >= bytes.size() ? 0 : std::min<size_t>(count, bytes.size() - offset);
            std::memcpy(buffer, bytes.data() + offset, n);
            return n;
        };
        platform::graph::mpeg::MpegStreamStart start;
        platform::graph::mpeg::MpegDecoder decoder;
        if (FAILED(platform::graph::mpeg::MpegProbe::Find(read, bytes.size(), &start)) ||
            FAILED(decoder.Open(start.header.rate, start.header.Channels()))) {
            state.SkipWithError("the stream is refused");
            break;
        }
        size_t at = start.offset;
        decoded = 0;
        for (;;) {
            size_t written = 0;
            HRESULT hr = decoder.Read(out.data(), out.size(), &written);
            decoded += written;
            if (FAILED(hr) || decoder.Finished())
                break;
            if (hr == S_OK)
                continue;
            if (at >= bytes.size()) {
                decoder.EndOfInput();
                continue;
            }
            size_t n = std::min<size_t>(64 * 1024, bytes.size() - at);
            decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n);
            at += n;
        }
    }
    if (decoded == 0)
        state.SkipWithError("nothing decoded");
}
BENCHMARK(BM_MpegCoreDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The probe searches a whole file for a stream: what refusing random bytes costs.
void BM_MpegProbeRefusesRandomBytes(benchmark::State& state) {
    std::string bytes((size_t)state.range(0), '\0');
    uint32_t value = 12345;
    for (char& b : bytes) {
        value = value * 1103515245u + 12345u;
        b = (char)(value >> 16);
    }
    for (auto _ : state) {
        auto read = [&](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
            size_t n = offset >= bytes.size() ? 0 : std::min<size_t>(count, bytes.size() - offset);
            std::memcpy(buffer, bytes.data() + offset, n);
            return n;
        };
        platform::graph::mpeg::MpegStreamStart start;
        if (SUCCEEDED(platform::graph::mpeg::MpegProbe::Find(read, bytes.size(), &start))) {
            state.SkipWithError("a stream was found");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_MpegProbeRefusesRandomBytes)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
