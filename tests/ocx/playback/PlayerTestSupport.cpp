#include "PlayerTestSupport.h"

#include "support/ThreadCount.h"

#include <chrono>
#include <fcntl.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace playertest {

int ThreadCount() {
    static bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    return testsupport::ThreadCount();
}

int WaitForThreadCount(int count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int now = ThreadCount();
    while (now > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = ThreadCount();
    }
    return now;
}

bool MakeSparseFile(const std::string& path, const std::string& head, unsigned long long size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
              ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    return ::close(fd) == 0 && ok;
}

OpenWatch::OpenWatch(const std::string& directory) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (m_fd >= 0)
        inotify_add_watch(m_fd, directory.c_str(), IN_OPEN);
}

OpenWatch::~OpenWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<std::string> OpenWatch::Opened() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    while (m_fd >= 0 && (got = ::read(m_fd, buffer, sizeof(buffer))) > 0) {
        for (ssize_t at = 0; at < got;) {
            auto* event = reinterpret_cast<inotify_event*>(buffer + at);
            if (event->len > 0)
                names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

} // namespace playertest
