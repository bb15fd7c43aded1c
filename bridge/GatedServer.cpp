#include "GatedServer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bridge {

namespace {

using Clock = std::chrono::steady_clock;

// Runs each task at once on the thread that hands it over: the listening thread only passes
// accepted sockets to the door.
class InlineQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

std::chrono::milliseconds Milliseconds(time_t seconds, time_t microseconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds) * 1000 + microseconds / 1000);
}

} // namespace

GatedServer::GatedServer(const ConnectionLimits& limits, Admission admitted)
    : m_limits(limits), m_admitted(std::move(admitted)) {
    new_task_queue = [] { return new InlineQueue; };
}

GatedServer::~GatedServer() {
    Close();
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool GatedServer::Open() {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0)
        return false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) != 0)
        return false;
    m_pagePool = std::make_unique<httplib::ThreadPool>(m_limits.pageThreads);
    m_otherPool = std::make_unique<httplib::ThreadPool>(m_limits.otherThreads);
    m_door = std::thread([this]() { RunDoor(); });
    return true;
}

void GatedServer::Close() {
    {
        platform::MutexLock lock(m_lock);
        if (m_shut)
            return;
        m_shut = true;
    }
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof(one));
    }
    if (m_door.joinable())
        m_door.join();
    if (m_pagePool)
        m_pagePool->shutdown();
    if (m_otherPool)
        m_otherPool->shutdown();
}

bool GatedServer::process_and_close_socket(socket_t sock) {
    const int flags = fcntl(sock, F_GETFL);
    const int on = 1;
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(sock);
        return false;
    }
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    auto connection = std::make_shared<Connection>();
    connection->fd = sock;
    Hand(std::move(connection));
    return true;
}

void GatedServer::Hand(ConnectionPtr connection) {
    {
        platform::MutexLock lock(m_lock);
        if (!m_shut && m_door.joinable()) {
            m_incoming.push_back(std::move(connection));
            const uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof(one));
            return;
        }
    }
    CloseConnection(connection);
}

void GatedServer::CloseConnection(const ConnectionPtr& connection) {
    if (connection->fd < 0)
        return;
    ::shutdown(connection->fd, SHUT_RDWR);
    ::close(connection->fd);
    connection->fd = -1;
}

void GatedServer::RunDoor() {
    epoll_event events[64];
    for (;;) {
        int wait = -1;
        if (!m_waiting.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_waiting.front().connection->deadline - Clock::now());
            wait = static_cast<int>(std::max<long long>(0, left.count() + 1));
        }
        const int count = epoll_wait(m_epoll, events, 64, wait);
        for (int i = 0; i < count; ++i) {
            if (!events[i].data.ptr) {
                uint64_t drained;
                (void)!::read(m_wake, &drained, sizeof(drained));
                continue;
            }
            ReadHead(static_cast<Waiting*>(events[i].data.ptr)->self);
        }
        std::deque<ConnectionPtr> incoming;
        bool shut;
        {
            platform::MutexLock lock(m_lock);
            incoming.swap(m_incoming);
            shut = m_shut;
        }
        if (shut) {
            for (const ConnectionPtr& connection : incoming)
                CloseConnection(connection);
            while (!m_waiting.empty())
                Leave(m_waiting.begin());
            return;
        }
        for (ConnectionPtr& connection : incoming)
            Enter(std::move(connection));
        const auto now = Clock::now();
        while (!m_waiting.empty() && m_waiting.front().connection->deadline <= now)
            Leave(m_waiting.begin());
    }
}

void GatedServer::Enter(ConnectionPtr connection) {
    if (connection->buffered.find("\r\n\r\n") != std::string::npos) {
        // The head of a request sent right behind the last one is there already.
        Dispatch(std::move(connection));
        return;
    }
    connection->deadline = Clock::now() + m_limits.head;
    m_waiting.push_back(Waiting{std::move(connection), {}});
    auto at = std::prev(m_waiting.end());
    at->self = at;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = &*at;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, at->connection->fd, &event) != 0) {
        Leave(at);
        return;
    }
    if (m_waiting.size() > m_limits.waiting)
        Leave(m_waiting.begin());
}

void GatedServer::ReadHead(std::list<Waiting>::iterator at) {
    Connection& connection = *at->connection;
    char chunk[4096];
    for (;;) {
        const size_t before = connection.buffered.size();
        const ssize_t got = ::recv(connection.fd, chunk, sizeof(chunk), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            Leave(at);
            return;
        }
        connection.buffered.append(chunk, static_cast<size_t>(got));
        const size_t from = before < 3 ? 0 : before - 3;
        const size_t end = connection.buffered.find("\r\n\r\n", from);
        if (end != std::string::npos && end + 4 <= kMaxHeadBytes) {
            ConnectionPtr whole = at->connection;
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, whole->fd, nullptr);
            m_waiting.erase(at);
            Dispatch(std::move(whole));
            return;
        }
        if (connection.buffered.size() > kMaxHeadBytes) {
            Leave(at);
            return;
        }
    }
}

void GatedServer::Leave(std::list<Waiting>::iterator at) {
    ConnectionPtr connection = at->connection;
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
    m_waiting.erase(at);
    CloseConnection(connection);
}

void GatedServer::Dispatch(ConnectionPtr connection) {
    const std::string head =
        connection->buffered.substr(0, connection->buffered.find("\r\n\r\n") + 4);
    const bool page = m_admitted(head);
    httplib::ThreadPool& pool = page ? *m_pagePool : *m_otherPool;
    pool.enqueue([this, connection, page]() { Serve(connection, page); });
}

void GatedServer::Serve(const ConnectionPtr& connection, bool page) {
    const bool last = !page || ++connection->served >= keep_alive_max_count_;
    bool closed = false;
    bool answered = false;
    {
        ConnectionStream stream(*connection, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                                Milliseconds(write_timeout_sec_, write_timeout_usec_),
                                page ? Clock::time_point::max() : connection->deadline);
        answered = process_request(stream, last, closed, nullptr);
    }
    if (answered && !closed && !last && svr_sock_ != INVALID_SOCKET)
        Hand(connection);
    else
        CloseConnection(connection);
}

} // namespace bridge
