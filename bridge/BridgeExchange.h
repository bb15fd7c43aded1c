// What crosses between the bridge's HTTP threads and the page thread, and nothing else does:
// requests a page makes of its controls, handed to the page thread and answered there, and
// each page's stream of things the host asks of it (callbacks, dialogs, full screen).
//
// Submit and the stream calls are for HTTP threads; Take, Answer, OpenStream, Send and
// CloseStream are for the page thread. Stop may come from either.
#pragma once

#include "win32/ThreadSafety.h"
#include "win32/Types.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bridge {

struct BridgeRequest {
    enum class Kind {
        NewSession, // a page has loaded: body {url}
        Create,     // {classid, id, width, height, params: [[name, value], ...]}
        Call,       // {object, dispid, name, invoke: "method"|"get"|"put", args: [...]}
        Resolve,    // {object, name}: the member's DISPID, for an object without type information
        Done,       // the page has run what its stream asked: {seq, found, error, answer}
        Close,      // the page is going away
        Gone,       // the page's stream broke off (made by the server, not by a page)
    };
    Kind kind = Kind::Call;
    std::string session;
    nlohmann::json body;
    // NewSession: the page's address as a trace may show it (the run's secret left out).
    std::string shownUrl;
};

struct BridgeAnswer {
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
};

class BridgeExchange {
public:
    // window: told with `message` whenever a request waits (PostMessage from the submitting
    // thread).
    BridgeExchange(HWND window, UINT message);
    BridgeExchange(const BridgeExchange&) = delete;
    BridgeExchange& operator=(const BridgeExchange&) = delete;

    // HTTP thread: hands the request to the page thread and waits for its answer; 503 once the
    // bridge stops (at once when it has stopped already).
    BridgeAnswer Submit(BridgeRequest request);
    // Page thread: the oldest waiting request, moved out of the queue; false when none waits.
    struct Pending;
    bool Take(std::shared_ptr<Pending>* pending, BridgeRequest* request);
    void Answer(const std::shared_ptr<Pending>& pending, BridgeAnswer answer);

    // Page thread: a page's stream of events, each a JSON text, sent in order.
    void OpenStream(const std::string& session);
    void Send(const std::string& session, const nlohmann::json& event);
    // Page thread: the page has gone; a reader of its stream ends.
    void CloseStream(const std::string& session);

    // HTTP thread: waits up to `wait` for the session's next event. Returns 1 with *event, 0 when
    // none came in time, -1 when the stream is closed or unknown (or the bridge stopped). A
    // stream is attended while a reader waits here and when one last came or left.
    int NextEvent(const std::string& session, std::chrono::milliseconds wait, std::string* event);
    // Page thread: the sessions whose open streams nobody has attended for longer than `grace`
    // (a stream counts as attended when it opens).
    std::vector<std::string> Unattended(std::chrono::milliseconds grace);

    // Every waiting request is answered with 503, later ones are refused, streams end.
    void Stop();

private:
    struct Stream {
        std::deque<std::string> events;
        bool closed = false;
        int readers = 0; // in NextEvent
        std::chrono::steady_clock::time_point attended = std::chrono::steady_clock::now();
    };

    HWND m_window;
    UINT m_message;

    // Guarded by m_lock: the queue, the streams and the stop.
    platform::Mutex m_lock;
    // Submitters wait for answers, stream readers for events: an answer wakes no stream reader.
    std::condition_variable m_answered; // an answer or the stop
    std::condition_variable m_events;   // an event, a stream closed, or the stop
    std::deque<std::shared_ptr<Pending>> m_queue GUARDED_BY(m_lock);
    std::map<std::string, Stream> m_streams GUARDED_BY(m_lock);
    bool m_stopped GUARDED_BY(m_lock) = false;
};

} // namespace bridge
