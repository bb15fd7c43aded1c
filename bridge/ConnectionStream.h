// One request's view of an accepted connection, as cpp-httplib reads and writes it: first the
// bytes the door has read already, then the socket. Reads wait for the peer up to the read
// time-out each, and never past the deadline when there is one; a write sends everything or
// fails. Bytes read but not taken by the request stay in the connection for the next one.
//
// One thread at a time.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace bridge {

// An accepted socket (non-blocking) and what has been read from it and not yet taken.
struct Connection {
    int fd = -1;
    std::string buffered;
    std::chrono::steady_clock::time_point deadline; // for the head of the request it waits for
    size_t served = 0;                              // requests answered on it
};

class ConnectionStream final : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // `deadline`: Clock::time_point::max() for none. The connection outlives the stream.
    ConnectionStream(Connection& connection, std::chrono::milliseconds readTimeout,
                     std::chrono::milliseconds writeTimeout, Clock::time_point deadline);
    // Gives the bytes not taken back to the connection.
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_connection.fd; }

private:
    // Waits up to the read time-out (and the deadline) for the socket to be readable.
    bool WaitReadable() const;

    Connection& m_connection;
    const std::chrono::milliseconds m_readTimeout;
    const std::chrono::milliseconds m_writeTimeout;
    const Clock::time_point m_deadline;
    size_t m_taken = 0; // of m_connection.buffered
};

} // namespace bridge
