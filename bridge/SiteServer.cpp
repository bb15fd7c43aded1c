#include "SiteServer.h"

#include "Bridge.h"
#include "BridgeControl.h"
#include "BridgeRendezvous.h"
#include "BridgeServer.h"
#include "RandomText.h"
#include "SiteList.h"
#include "Watchdog.h"

#include "win32/Trace.h"
#include "win32/Window.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace bridge {

namespace {

constexpr UINT kIdleCheckMilliseconds = 250;

// The state the page thread's idle timer looks at (one server a process).
struct IdleWatch {
    Bridge* bridge = nullptr;
    BridgeControl* control = nullptr;
    BridgeServer* server = nullptr;
    std::chrono::steady_clock::duration linger{};
    std::chrono::steady_clock::time_point idleSince{};
    bool idle = false;
    bool ending = false;
};
IdleWatch g_watch;

void CALLBACK IdleCheck(HWND, UINT, UINT_PTR, DWORD) {
    IdleWatch& watch = g_watch;
    if (!watch.bridge || watch.ending)
        return;
    // A page is there while its stream is open (a page gone without a word has none); a
    // session without one (a page that never opened it) does not keep the server.
    const bool idle = watch.control->Hosts() == 0 && watch.server->OpenStreams() == 0;
    const auto now = std::chrono::steady_clock::now();
    if (!idle) {
        watch.idle = false;
        return;
    }
    if (!watch.idle) {
        watch.idle = true;
        watch.idleSince = now;
    }
    if (now - watch.idleSince >= watch.linger) {
        watch.ending = true;
        SONAVEL_TRACE("bridge", "no browser and no page: the server ends");
        PostMessageA(watch.bridge->Window(), WM_CLOSE, 0, 0);
    }
}

double LingerSeconds() {
    const char* setting = std::getenv("SONAVEL_BRIDGE_LINGER");
    if (!setting || !*setting)
        return 5;
    char* end = nullptr;
    const double seconds = std::strtod(setting, &end);
    return end && *end == '\0' && seconds >= 0 && seconds <= 3600 ? seconds : 5;
}

} // namespace

int SiteServer::Run() {
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    const int listener = BridgeRendezvous::Listen(&error);
    if (listener == -2)
        return 0;
    if (listener < 0) {
        std::fprintf(stderr, "[Bridge] %s\n", error.c_str());
        return 1;
    }
    const std::string key = RandomHex(32);
    if (key.empty()) {
        std::fprintf(stderr, "[Bridge] the system's random source cannot be read\n");
        return 1;
    }
    SiteList sites(SiteList::UserFile(), SiteList::MachineFile());
    Bridge bridge;
    if (!bridge.Start())
        return 1;
    BridgeServer server(bridge.Exchange(), sites, key);
    if (!server.Start(0, &error)) {
        std::fprintf(stderr, "[Bridge] %s\n", error.c_str());
        bridge.Shutdown();
        return 1;
    }
    BridgeControl control(sites);
    const nlohmann::json greeting = {{"port", server.Port()}, {"key", key}};
    if (!control.Start(listener, greeting.dump())) {
        bridge.Exchange().Stop();
        bridge.Shutdown();
        server.Stop();
        return 1;
    }
    g_watch.bridge = &bridge;
    g_watch.control = &control;
    g_watch.server = &server;
    g_watch.linger = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(LingerSeconds()));
    const UINT_PTR timer = SetTimer(nullptr, 0, kIdleCheckMilliseconds, &IdleCheck);

    host::Watchdog watchdog;
    int code = 1;
    if (watchdog.Start(bridge.Window(), 0))
        code = bridge.Run();
    KillTimer(nullptr, timer);
    control.Stop();
    bridge.Exchange().Stop();
    bridge.Shutdown();
    server.Stop();
    watchdog.Stop();
    g_watch = IdleWatch();
    return code;
}

} // namespace bridge
