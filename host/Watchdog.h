// Ends the page from outside its script: on SIGINT or SIGTERM, and when the time given with
// --timeout has passed, it asks the page thread to unload (a message to the page's window).
// If the page thread does not finish within a grace period (a script that never returns), or a
// second signal comes, the process ends at once with the same exit code.
#pragma once

#include "win32/Types.h"

#include <thread>

namespace host {

class Watchdog {
public:
    // The message posted to the page's window; wParam is the exit code to end with.
    static constexpr UINT kUnloadMessage = 0x8000 + 1; // WM_APP + 1
    static constexpr int kTimeoutExitCode = 2;
    static constexpr int kGraceMilliseconds = 3000;

    // Blocks SIGINT and SIGTERM in the calling thread; call it first in main(), before any
    // thread starts, so that every thread inherits the mask and only the watchdog takes them.
    static void BlockSignals();

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts watching for `window`; timeoutSeconds <= 0 means no time limit. False (reported)
    // when the watch cannot be set up.
    bool Start(HWND window, double timeoutSeconds);
    // The page has unloaded: stops the watch (and any pending forced exit).
    void Stop();

private:
    void Run(HWND window, double timeoutSeconds);

    std::thread m_thread;
    int m_signalFd = -1;
    int m_stopPipe[2] = {-1, -1};
};

} // namespace host
