#include "Serve.h"

#include "Bridge.h"
#include "BridgeScript.h"
#include "BridgeServer.h"
#include "RandomText.h"
#include "ServedFolder.h"
#include "VbScriptSource.h"
#include "Watchdog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>

extern char** environ;

namespace bridge {

namespace {

// The desktop's browser on `url`, when there is a desktop; the program is not waited for.
void OpenBrowser(const std::string& url) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "[Serve] no desktop to open a browser on; open the URL by hand\n");
        return;
    }
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
        std::fprintf(stderr, "[Serve] cannot start xdg-open; open the URL by hand\n");
        return;
    }
    // xdg-open hands the URL on and ends; it is reaped when the host ends.
}

} // namespace

int Serve(const ServeOptions& options) {
    // A page that goes away while its stream is written must not end the host.
    std::signal(SIGPIPE, SIG_IGN);
    ServedFolder folder(options.folder);
    std::string error;
    if (!folder.Open(&error)) {
        std::fprintf(stderr, "[Serve] cannot serve %s\n", error.c_str());
        return 1;
    }
    const std::string token = RandomHex(16);
    if (token.empty()) {
        std::fprintf(stderr, "[Serve] the system's random source cannot be read\n");
        return 1;
    }
    Bridge bridge;
    if (!bridge.Start())
        return 1;
    BridgeServer server(folder, bridge.Exchange(), token, BridgeScriptText(),
                        host::VbScriptSource());
    if (!server.Start(options.port, &error)) {
        std::fprintf(stderr, "[Serve] %s\n", error.c_str());
        bridge.Shutdown();
        return 1;
    }
    std::printf("[Serve] %s\n", server.Url().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "[Serve] serving %s; open the URL above in a browser\n",
                 folder.Root().c_str());
    if (options.open)
        OpenBrowser(server.Url());

    host::Watchdog watchdog;
    int code = 1;
    if (watchdog.Start(bridge.Window(), options.timeoutSeconds))
        code = bridge.Run();
    bridge.Exchange().Stop();
    bridge.Shutdown();
    server.Stop();
    watchdog.Stop();
    return code;
}

} // namespace bridge
