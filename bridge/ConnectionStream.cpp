#include "ConnectionStream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace bridge {

namespace {

constexpr size_t kReadChunk = 4096;

// Waits up to `wait` for `events` on `fd`; false when they did not come or the socket failed.
bool WaitFor(int fd, short events, std::chrono::milliseconds wait) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int got = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, wait.count())));
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

} // namespace

ConnectionStream::ConnectionStream(Connection& connection, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout,
                                   Clock::time_point deadline)
    : m_connection(connection), m_readTimeout(readTimeout), m_writeTimeout(writeTimeout),
      m_deadline(deadline) {}

ConnectionStream::~ConnectionStream() {
    m_connection.buffered.erase(0, m_taken);
}

bool ConnectionStream::WaitReadable() const {
    std::chrono::milliseconds wait = m_readTimeout;
    if (m_deadline != Clock::time_point::max()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        wait = std::min(wait, left);
    }
    return WaitFor(m_connection.fd, POLLIN, wait);
}

bool ConnectionStream::is_readable() const {
    return m_taken < m_connection.buffered.size() || WaitReadable();
}

bool ConnectionStream::is_writable() const {
    return WaitFor(m_connection.fd, POLLOUT, m_writeTimeout);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    std::string& buffered = m_connection.buffered;
    if (m_taken == buffered.size()) {
        buffered.clear();
        m_taken = 0;
        char chunk[kReadChunk];
        for (;;) {
            const ssize_t got = ::recv(m_connection.fd, chunk, sizeof(chunk), 0);
            if (got > 0) {
                buffered.assign(chunk, static_cast<size_t>(got));
                break;
            }
            if (got == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitReadable())
                return -1;
        }
    }
    const size_t count = std::min(size, buffered.size() - m_taken);
    std::memcpy(ptr, buffered.data() + m_taken, count);
    m_taken += count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        const ssize_t got = ::send(m_connection.fd, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (got > 0) {
            sent += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(m_connection.fd, POLLOUT, m_writeTimeout))
            continue;
        return -1;
    }
    return static_cast<ssize_t>(sent);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getpeername(m_connection.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(m_connection.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

} // namespace bridge
