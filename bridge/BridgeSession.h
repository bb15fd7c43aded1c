// One page load in a browser, as the bridge hosts it: the page's window on the page thread, its
// container and document, its script object (the page in the browser), its browser, and the
// controls it has asked for. Each load of a page is a session of its own; a reload or another
// tab is another session.
//
// Things the host asks of the page (a callback, a message box, full screen) go into the answer
// of the call the page is making when there is one (the page runs them before that call
// returns to its script); otherwise they go through the page's stream, and the host waits
// until the page has done them, serving the page's calls meanwhile (Bridge::WaitUntil).
//
// Page thread only.
#pragma once

#include "BridgeExchange.h"
#include "PageFunctions.h"
#include "PageParts.h"

#include "com/ComPtr.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace bridge {

class Bridge;

class BridgeSession final : public host::PageFunctions {
public:
    BridgeSession(Bridge* bridge, std::string id, std::string url);
    ~BridgeSession() override;
    BridgeSession(const BridgeSession&) = delete;
    BridgeSession& operator=(const BridgeSession&) = delete;

    // Makes the page's window and parts; false (reported) when the window cannot be made.
    bool Start();
    const std::string& Id() const { return m_id; }
    HWND Window() const { return m_parts.Window(); }

    // The page's requests (BridgeRequest::Kind). Create makes a control and gives its members;
    // Call invokes one of them; Done takes what the page did for an event of its stream.
    BridgeAnswer Create(const nlohmann::json& body);
    BridgeAnswer Call(const nlohmann::json& body);
    // The DISPID of a name (GetIDsOfNames, so in any case the object accepts), or null.
    BridgeAnswer Resolve(const nlohmann::json& body);
    void Done(const nlohmann::json& body);

    // The page has gone: waits on it end, its stream closes and later requests are refused.
    // The controls are closed and released by Teardown, once nothing of the session is running.
    void Close();
    bool Closing() const { return m_closing; }
    bool Busy() const { return m_busy > 0; }
    // Closes and releases the controls as a page's unload does, then the page's parts.
    void Teardown();

    // Asks the page to do `event` ({"kind": ..., ...}). Inside a call it goes into that call's
    // answer and {"queued": true} is returned at once. Otherwise it is sent on the stream and,
    // when `wait`, what the page answered is returned once it has done it (null when the page
    // went away first or the host is ending).
    nlohmann::json Ask(nlohmann::json event, bool wait);

    // PageFunctions: any non-empty name may be a function; the page looks it up when called.
    bool HasGlobalFunction(const std::string& name) override;
    HRESULT CallGlobalFunction(const std::string& name, const DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* info) override;

    // Marks the session as running (a request served, a wait on the page); see Bridge.
    class BusyScope {
    public:
        explicit BusyScope(BridgeSession* session);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        BridgeSession* m_session;
    };

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The page's object `index` (counted for the caller) or null.
    platform::ComPtr<IDispatch> Object(int index) const;

    Bridge* m_bridge;
    std::string m_id;
    std::string m_url;
    host::PageParts m_parts;
    std::vector<platform::ComPtr<IDispatch>> m_objects; // null for a control that has none
    // Events for the calls being served, innermost last.
    std::vector<nlohmann::json> m_callEvents;
    // The stream's events the host waits on, and what the page answered for them, by
    // sequence number, until taken.
    std::set<long long> m_awaited;
    std::map<long long, nlohmann::json> m_done;
    long long m_nextSeq = 1;
    int m_busy = 0;
    bool m_closing = false;
    bool m_tornDown = false;
};

} // namespace bridge
