// sonavel-host [--timeout SECONDS] [--register MODULE] PAGE.html
//
// Plays the browser for a page: creates the controls it embeds, runs its script on the page
// thread and dispatches that thread's messages until the page closes itself (exit 0), the time
// runs out (exit 2) or a signal ends it (exit 128 + the signal's number). Each --register
// registers a module first, as regsvr does. Other failures to start exit 1.
#include "ModuleRegistration.h"
#include "Page.h"
#include "Watchdog.h"

#include "com/ComInit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: sonavel-host [--timeout SECONDS] [--register MODULE] PAGE.html\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "sonavel-host: %s\n%s", message.c_str(), kUsage);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    host::Watchdog::BlockSignals();

    double timeout = 0;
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
        if (arg == "--timeout" || arg == "--register") {
            if (!hasValue) {
                if (i + 1 >= argc)
                    return UsageError(arg + " needs a value");
                value = argv[++i];
            }
            if (arg == "--register") {
                modules.push_back(value);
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
        return UsageError("no page given");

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
    return code;
}
