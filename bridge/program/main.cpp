// sonavel-bridge: the site bridge's program.
//   sonavel-bridge chrome-extension://ID/ | MANIFEST EXTENSION-ID
//                              the native-messaging host, as a browser starts it (NativeHost)
//   sonavel-bridge --server    the server process the host starts (SiteServer)
//   sonavel-bridge --allow ORIGIN | --forbid ORIGIN | --sites
//                              the user's site list ($SONAVEL_ROOT/sites), and all of it
//   sonavel-bridge --install chromium|firefox [--dir DIR] [--program PATH]
//                              the browser's native-messaging manifest, per user or into DIR,
//                              naming PATH (this program where it runs now, by default)
#include "ManifestInstaller.h"
#include "NativeHost.h"
#include "SiteList.h"
#include "SiteServer.h"
#include "Watchdog.h"

#include "com/ComInit.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] =
    "usage: sonavel-bridge --allow ORIGIN | --forbid ORIGIN | --sites\n"
    "       sonavel-bridge --install chromium|firefox [--dir DIR] [--program PATH]\n"
    "       sonavel-bridge --server\n"
    "A browser starts sonavel-bridge itself as its native-messaging host sonavel.bridge.\n"
    "ORIGIN is http://HOST or https://HOST with an optional :PORT.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "sonavel-bridge: %s\n%s", message.c_str(), kUsage);
    return 1;
}

std::string ThisProgram() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    return std::string(path, static_cast<size_t>(n));
}

int Sites(const std::string& action, const std::string& origin) {
    bridge::SiteList sites(bridge::SiteList::UserFile(), bridge::SiteList::MachineFile());
    std::string notice;
    if (action == "--allow" || action == "--forbid") {
        if (!(action == "--allow" ? sites.Allow(origin, &notice) : sites.Forbid(origin, &notice))) {
            std::fprintf(stderr, "sonavel-bridge: %s\n", notice.c_str());
            return 1;
        }
        if (!notice.empty())
            std::fprintf(stderr, "sonavel-bridge: %s\n", notice.c_str());
        return 0;
    }
    const bridge::SiteList::Sources sources = sites.Current();
    for (const std::string& entry : sources.user)
        std::printf("%s\tuser\n", entry.c_str());
    for (const std::string& entry : sources.machine)
        std::printf("%s\tmachine (%s)\n", entry.c_str(), bridge::SiteList::MachineFile().c_str());
    return 0;
}

int Install(const std::vector<std::string>& args) {
    std::string browser;
    std::string folder;
    std::string program = ThisProgram();
    for (size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "--dir" || args[i] == "--program") && i + 1 < args.size()) {
            std::string& target = args[i] == "--dir" ? folder : program;
            target = args[i + 1];
            ++i;
        } else if (browser.empty() && args[i][0] != '-') {
            browser = args[i];
        } else {
            return UsageError("unknown argument " + args[i]);
        }
    }
    if (browser.empty())
        return UsageError("--install needs chromium or firefox");
    if (folder.empty())
        folder = bridge::ManifestInstaller::UserFolder(browser);
    std::string path;
    std::string error;
    if (!bridge::ManifestInstaller::Install(browser, folder, program, &path, &error)) {
        std::fprintf(stderr, "sonavel-bridge: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return UsageError("nothing to do");
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Chromium passes the extension's origin (and --parent-window=...), Firefox the manifest's
    // path and the extension's ID.
    if (first.compare(0, 19, "chrome-extension://") == 0 ||
        (args.size() >= 2 && first.size() > 5 && first.compare(first.size() - 5, 5, ".json") == 0) ||
        first == "--native-host")
        return bridge::NativeHost::Run(ThisProgram(), 0, 1);
    if (first == "--server" && args.size() == 1) {
        host::Watchdog::BlockSignals();
        if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
            std::fprintf(stderr, "[Bridge] cannot enter a single-threaded apartment\n");
            return 1;
        }
        const int code = bridge::SiteServer::Run();
        CoUninitialize();
        return code;
    }
    if ((first == "--allow" || first == "--forbid") && args.size() == 2)
        return Sites(first, args[1]);
    if (first == "--sites" && args.size() == 1)
        return Sites(first, std::string());
    if (first == "--install")
        return Install(args);
    return UsageError("unknown arguments");
}
