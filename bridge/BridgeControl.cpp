#include "BridgeControl.h"

#include "BridgeRendezvous.h"

#include "win32/Trace.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace bridge {

namespace {

constexpr size_t kMaxLineBytes = 1u << 20;

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

BridgeControl::~BridgeControl() {
    Stop();
}

bool BridgeControl::Start(int listener, std::string greeting) {
    m_listener = listener;
    m_greeting = std::move(greeting) + "\n";
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread([this]() { Loop(); });
    return true;
}

void BridgeControl::Stop() {
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)!write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int* fd : {&m_wake[0], &m_wake[1], &m_listener}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void BridgeControl::Loop() {
    std::map<int, std::string> clients; // each host's partial line
    for (;;) {
        std::vector<pollfd> watched = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const auto& client : clients)
            watched.push_back({client.first, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[0].revents)
            break;
        if (watched[1].revents & POLLIN) {
            int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (!BridgeRendezvous::SameUser(fd) || !WriteAll(fd, m_greeting)) {
                    close(fd);
                } else {
                    clients[fd];
                    ++m_hosts;
                    SONAVEL_TRACE("bridge", "a native host came (%d now)", m_hosts.load());
                }
            }
        }
        for (size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            const int fd = watched[i].fd;
            std::string& line = clients[fd];
            char buffer[4096];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
                line.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = line.find('\n')) != std::string::npos) {
                nlohmann::json message = nlohmann::json::parse(line.substr(0, end), nullptr, false);
                line.erase(0, end + 1);
                if (message.is_object() && message.contains("managed") &&
                    message["managed"].is_array()) {
                    std::vector<std::string> origins;
                    for (const auto& entry : message["managed"])
                        if (entry.is_string())
                            origins.push_back(entry.get<std::string>());
                    m_sites.SetManaged(origins, nullptr);
                }
            }
            if (n <= 0 || line.size() > kMaxLineBytes) {
                close(fd);
                clients.erase(fd);
                --m_hosts;
                SONAVEL_TRACE("bridge", "a native host went (%d left)", m_hosts.load());
            }
        }
    }
    for (const auto& client : clients)
        close(client.first);
    m_hosts = 0;
}

} // namespace bridge
