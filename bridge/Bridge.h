// The page thread's side of the bridge: its window, the sessions of the pages in the browser,
// the requests they make (taken from the exchange and served here, so that only this thread
// touches a control) and the message boxes and dialogs of their controls, shown in the page of
// the session they come from and printed as the headless host prints them.
//
// The page thread creates, runs and ends it; it must be in a single-threaded apartment.
//
//   Bridge bridge;
//   if (bridge.Start()) {        // the window the HTTP threads and the watchdog post to
//       server.Start(...);       // BridgeServer, submitting to bridge.Exchange()
//       code = bridge.Run();     // until an unload request (Watchdog) or WM_QUIT
//   }
//   bridge.Shutdown();           // waiting requests refused, every page's controls released
#pragma once

#include "BridgeExchange.h"
#include "BridgeSession.h"

#include "win32/UiService.h"
#include "win32/Window.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bridge {

class Bridge final : public platform::IUiService {
public:
    static constexpr UINT kRequestMessage = 0x8000 + 2; // WM_APP + 2: a request waits
    static constexpr UINT kReapMessage = 0x8000 + 3;    // WM_APP + 3: a closed session is idle

    struct Limits {
        // A session whose stream has not been opened, or has had no reader, for this long is
        // closed as a page that went away (the stream's heartbeat reads it every second).
        std::chrono::milliseconds streamGrace{5000};
        // Pages open at once; a new one beyond them is refused with 503.
        size_t sessions = 32;
    };

    Bridge();
    explicit Bridge(const Limits& limits);
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Makes the window and the exchange and installs the bridge as the UI service; false
    // (reported) when the window cannot be made.
    bool Start();
    HWND Window() const { return m_window; }
    BridgeExchange& Exchange() { return *m_exchange; }
    // Dispatches the page thread's messages until an unload request; returns its exit code.
    int Run();
    // Refuses waiting and later requests, then closes every session and releases its controls
    // (recordings in progress finish as at a page's unload). Safe to call more than once.
    void Shutdown();

    // Dispatches messages (requests of any page among them) until done() is true; false when
    // WM_QUIT came first (posted again for the outer loop).
    bool WaitUntil(const std::function<bool()>& done);
    // A closing session has become idle: it is torn down from the message loop.
    void SessionIdle();

    // The session whose work runs now (a request served, a message to one of its controls),
    // the innermost; Enter and Leave pair up (BridgeSession::BusyScope makes them).
    void Enter(BridgeSession* session) { m_current.push_back(session); }
    void Leave() { m_current.pop_back(); }
    BridgeSession* Current() const { return m_current.empty() ? nullptr : m_current.back(); }

    // IUiService: the box or dialog is printed as the headless host prints it, then shown in
    // the page of Current() (BridgeSession::Ask: in the answer of the page's call, or on its
    // stream and answered when the page has closed it). Without a session it is answered at
    // once, as headless.
    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       UINT type) override;
    INT_PTR ShowDialog(const platform::DialogRequest& request) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void ServeRequests();
    BridgeAnswer Serve(const BridgeRequest& request);
    BridgeAnswer NewSession(const BridgeRequest& request);
    void Dispatch(const MSG& msg);
    BridgeSession* SessionOfWindow(HWND window) const;
    void Reap();
    // Closes the sessions whose streams nobody attends (on the window's timer).
    void CloseUnattended();

    const Limits m_limits;
    HWND m_window = nullptr;
    std::unique_ptr<BridgeExchange> m_exchange;
    std::map<std::string, std::unique_ptr<BridgeSession>> m_sessions;
    std::vector<BridgeSession*> m_current;
    platform::IUiService* m_previousUi = nullptr;
    bool m_uiInstalled = false;
    bool m_unloadRequested = false;
    int m_exitCode = 0;
    bool m_shutDown = false;
};

} // namespace bridge
