// sonavel-host [--timeout SECONDS] [--register MODULE] PAGE.html
// sonavel-host [--timeout SECONDS] [--register MODULE] --serve [--port N] [--open] FOLDER
//
// Plays the browser for a page: creates the controls it embeds, runs its script on the page
// thread and dispatches that thread's messages until the page closes itself (exit 0), the time
// runs out (exit 2) or a signal ends it (exit 128 + the signal's number). Each --register
// registers a module first, as regsvr does. Other failures to start exit 1.
//
// With --serve it serves the pages of FOLDER to a real browser on 127.0.0.1 (port N, or one
// the kernel picks), prints the URL, with --open starts the desktop's browser on it, and plays
// the container's part for the controls of every page opened there, until the time runs out or
// a signal ends it.
#include "ModuleRegistration.h"
#include "Page.h"
#include "Watchdog.h"

#include "com/ComInit.h"
#include "win32/Trace.h"

#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: sonavel-host [--timeout SECONDS] [--register MODULE] PAGE.html\n"
    "       sonavel-host [--timeout SECONDS] [--register MODULE] --serve [--port N] [--open] "
    "FOLDER\n";

// The threads of this process now (1 when only the calling thread is left).
int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// The threads of a process at rest: the calling thread, and under the thread sanitizer the
// helper thread the sanitizer starts with the process.
#if defined(__SANITIZE_THREAD__)
constexpr int kThreadsAtRest = 2;
#else
constexpr int kThreadsAtRest = 1;
#endif

// The threads left once those on their way out have gone. A thread that has signalled its end
// (a process reaper once the child is collected, a thread whose handle was waited for) still
// has its own exit to run, which on a busy machine can come well after: up to a second is given
// for that. A thread still at work stays counted.
int ThreadsLeft() {
    int count = ThreadCount();
    for (int i = 0; i < 100 && count > kThreadsAtRest; ++i) {
        usleep(10 * 1000);
        count = ThreadCount();
    }
    return count;
}

// --serve: the bridge's module, opened only now so that a page shown here loads none of the
// server's libraries. Returns Serve's exit code, or 1 when the module cannot be opened.
int ServeFolder(const std::string& folder, int port, bool open, double timeout) {
    void* module = dlopen("libsonavel-serve.so", RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "[Host] cannot serve: %s\n", dlerror());
        return 1;
    }
    using ServeEntry = int (*)(const char*, int, int, double);
    auto serve = reinterpret_cast<ServeEntry>(dlsym(module, "SonavelServe"));
    if (!serve) {
        std::fprintf(stderr, "[Host] cannot serve: %s\n", dlerror());
        return 1;
    }
    // The module stays loaded: threads of its libraries may still be on their way out.
    return serve(folder.c_str(), port, open ? 1 : 0, timeout);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "sonavel-host: %s\n%s", message.c_str(), kUsage);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    host::Watchdog::BlockSignals();

    double timeout = 0;
    bool serve = false;
    bool open = false;
    int port = 0;
    std::vector<std::string> modules;
    std::string page;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--serve" || arg == "--open") {
            if (hasValue)
                return UsageError(arg + " takes no value");
            (arg == "--serve" ? serve : open) = true;
            continue;
        }
        if (arg == "--timeout" || arg == "--register" || arg == "--port") {
            if (!hasValue) {
                if (i + 1 >= argc)
                    return UsageError(arg + " needs a value");
                value = argv[++i];
            }
            if (arg == "--register") {
                modules.push_back(value);
                continue;
            }
            if (arg == "--port") {
                char* end = nullptr;
                long number = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || !end || *end != '\0' || number < 0 || number > 65535)
                    return UsageError("--port needs a port number (0 to 65535)");
                port = static_cast<int>(number);
                continue;
            }
            char* end = nullptr;
            timeout = std::strtod(value.c_str(), &end);
            if (value.empty() || !end || *end != '\0' || !(timeout > 0))
                return UsageError("--timeout needs a positive number of seconds");
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + arg);
        if (!page.empty())
            return UsageError("only one page can be shown");
        page = argv[i];
    }
    if (page.empty())
        return UsageError(serve ? "no folder given" : "no page given");
    if (!serve && (open || port != 0))
        return UsageError("--port and --open go with --serve");

    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        std::fprintf(stderr, "[Host] cannot enter a single-threaded apartment\n");
        return 1;
    }
    for (const std::string& module : modules) {
        std::string error;
        if (FAILED(host::RegisterModule(module, false, &error))) {
            std::fprintf(stderr, "[Host] cannot register %s: %s\n", module.c_str(), error.c_str());
            CoUninitialize();
            return 1;
        }
    }

    int code = 1;
    if (serve) {
        code = ServeFolder(page, port, open, timeout);
        CoUninitialize();
        return code;
    }
    {
        host::Page hostPage(page);
        host::Watchdog watchdog;
        if (hostPage.CreatePageWindow()) {
            watchdog.Start(hostPage.Window(), timeout);
            if (hostPage.Load())
                code = hostPage.Run();
        }
        hostPage.Unload();
        watchdog.Stop();
    }
    CoUninitialize();
    SONAVEL_TRACE("host", "exiting with %d: %d thread(s) left", code, ThreadsLeft());
    return code;
}
