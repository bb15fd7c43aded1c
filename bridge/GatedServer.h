// cpp-httplib's server (its routing and the handlers set on it) with a door in front of the
// threads that serve requests. A connection waits in the door, on one thread that watches all
// of them, until the head of its next request has arrived whole: a head that takes longer than
// ConnectionLimits::head, or grows past kMaxHeadBytes, closes the connection, and when more than
// ConnectionLimits::waiting connections wait the oldest is closed. So no peer holds a thread
// with a request it is slow to send. A whole head goes to the page's threads when `admitted`
// says it may (it carries the run's secret), and their connections come back to the door
// between requests; any other head goes to a few threads of its own, which answer that one
// request, read no more of the peer than its head's deadline allows and then close.
//
//   GatedServer server(limits, admitted);  // then set handlers and options as on any Server
//   server.bind_to_port(...);
//   server.Open();                         // the door and the threads
//   std::thread([&] { server.listen_after_bind(); });
//   server.stop(); /* join that thread */  server.Close();
#pragma once

#include "ConnectionLimits.h"
#include "ConnectionStream.h"

#include "win32/ThreadSafety.h"

#include <httplib.h>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace bridge {

class GatedServer final : public httplib::Server {
public:
    static constexpr size_t kMaxHeadBytes = 16384;

    // Whether a request, by its head (request line and header lines, CR LF ended), is one of
    // the page's. Called on the door's thread; must not wait.
    using Admission = std::function<bool(const std::string& head)>;

    GatedServer(const ConnectionLimits& limits, Admission admitted);
    ~GatedServer() override;
    GatedServer(const GatedServer&) = delete;
    GatedServer& operator=(const GatedServer&) = delete;

    // Starts the door's thread and the serving threads; false (errno set) when the door cannot
    // be made. Once, before listen_after_bind().
    bool Open();
    // Closes every connection in the door and joins the door and the serving threads (each
    // finishes the request it serves). After stop() and the end of listen_after_bind(); safe
    // to call more than once.
    void Close();

private:
    using ConnectionPtr = std::shared_ptr<Connection>;
    struct Waiting {
        ConnectionPtr connection;
        std::list<Waiting>::iterator self;
    };

    // The listening thread's hand-over of an accepted socket: into the door (never blocks).
    bool process_and_close_socket(socket_t sock) override;
    // Any thread: a connection for the door; closed at once when the door is shut.
    void Hand(ConnectionPtr connection);
    // The door's thread.
    void RunDoor();
    void Enter(ConnectionPtr connection);
    void ReadHead(std::list<Waiting>::iterator at);
    void Leave(std::list<Waiting>::iterator at);
    void Dispatch(ConnectionPtr connection);
    // A serving thread: answers the connection's next request; a page's connection goes back
    // to the door when it stays open.
    void Serve(const ConnectionPtr& connection, bool page);
    static void CloseConnection(const ConnectionPtr& connection);

    const ConnectionLimits m_limits;
    const Admission m_admitted;
    int m_epoll = -1;
    int m_wake = -1; // eventfd: something was handed in, or the door shuts
    std::thread m_door;
    std::unique_ptr<httplib::ThreadPool> m_pagePool;
    std::unique_ptr<httplib::ThreadPool> m_otherPool;

    // The door's thread only: the connections waiting for their heads, oldest first (so also
    // in the order of their deadlines).
    std::list<Waiting> m_waiting;

    // Guarded by m_lock: connections handed in and not yet taken by the door, and its end.
    platform::Mutex m_lock;
    std::deque<ConnectionPtr> m_incoming GUARDED_BY(m_lock);
    bool m_shut GUARDED_BY(m_lock) = false;
};

} // namespace bridge
