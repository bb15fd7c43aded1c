// A one-minute 8 kHz mono MP3 (32 kbit/s, as the control's recordings are) played by a page in
// sonavel-host to the fast file output at /dev/null, from the program's start to its exit,
// against the floor: a bare program that decodes the same file with libmpg123 and writes
// nothing (bench_bare_mpeg_decoder). Beside them, the host's start alone: a page that creates
// the control and closes. Each iteration is one process, started and waited for.
// bench/README.md gives the goal and the figures.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char kControlClsid[] = "61C24AB6-A517-4D14-A404-AAAFD559151D";

std::string ProgramDir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string self(path, (size_t)n);
    return self.substr(0, self.rfind('/'));
}

// Runs argv[0] with its output to /dev/null; its exit code, or -1 when it did not exit.
int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The run's folder: the machine root with the control registered, the MP3 and the two pages.
struct Setup {
    std::string bin = ProgramDir();
    std::string dir;
    std::string mp3;
    std::string playPage;
    std::string emptyPage;
    bool ok = false;

    Setup() {
        char pattern[] = "/tmp/sonavel-bench-host-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir = pattern;
        mp3 = dir + "/minute.mp3";
        std::string wav = dir + "/minute.wav";
        std::string make = "sox -n -r 8000 -c 1 -b 16 '" + wav +
                           "' synth 60 sine 300-900 vol 0.5 >/dev/null 2>&1 && lame --quiet -b 32 '" +
                           wav + "' '" + mp3 + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        std::remove(wav.c_str());
        const std::string object = std::string("<object id=\"sonavel\" classid=\"clsid:") +
                                   kControlClsid + "\" width=\"1\" height=\"1\"></object>";
        playPage = dir + "/play.html";
        std::ofstream(playPage)
            << "<html><head><script>\n"
               "function done() { window.close(); }\n"
               "function start() { sonavel.PlayWaveFileEx(\""
            << mp3 << "\", \"done\", \"done\"); }\n"
               "</script></head><body onload=\"start()\">"
            << object << "</body></html>\n";
        emptyPage = dir + "/empty.html";
        std::ofstream(emptyPage) << "<html><body onload=\"window.close()\">" << object
                                 << "</body></html>\n";
        setenv("SONAVEL_ROOT", (dir + "/root").c_str(), 1);
        setenv("SONAVEL_WAVEOUT", "file:/dev/null,fast", 1);
        setenv("SONAVEL_WAVEIN", "none", 1);
        setenv("SONAVEL_MIXER", "none", 1);
        unsetenv("SONAVEL_DEBUG");
        ok = Run({bin + "/regsvr", "/s", bin + "/SONAVEL.OCX"}) == 0;
    }
    ~Setup() {
        std::string clean = "rm -rf '" + dir + "'";
        if (!dir.empty() && std::system(clean.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void RunEach(benchmark::State& state, const std::vector<std::string>& args) {
    if (!TheSetup().ok) {
        state.SkipWithError("the files or the registration could not be made");
        return;
    }
    for (auto _ : state) {
        if (Run(args) != 0) {
            state.SkipWithError((args[0] + " failed").c_str());
            break;
        }
    }
}

void BM_BareDecoder(benchmark::State& state) {
    RunEach(state, {TheSetup().bin + "/bench_bare_mpeg_decoder", TheSetup().mp3});
}
BENCHMARK(BM_BareDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostPlaysMinute(benchmark::State& state) {
    RunEach(state, {TheSetup().bin + "/sonavel-host", "--timeout", "30", TheSetup().playPage});
}
BENCHMARK(BM_HostPlaysMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostStart(benchmark::State& state) {
    RunEach(state, {TheSetup().bin + "/sonavel-host", "--timeout", "30", TheSetup().emptyPage});
}
BENCHMARK(BM_HostStart)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
