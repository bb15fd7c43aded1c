#include "support/FifosAndDevices.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace testsupport {

bool MakeSpecial(const std::string& path, SpecialKind kind) {
    switch (kind) {
    case SpecialKind::Fifo:
        return mkfifo(path.c_str(), 0666) == 0;
    case SpecialKind::NullDevice:
        return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case SpecialKind::ZeroDevice:
        return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    case SpecialKind::Folder:
        return mkdir(path.c_str(), 0777) == 0;
    }
    return false;
}

std::string KindAt(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "missing";
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    if (S_ISCHR(info.st_mode))
        return "char " + std::to_string(major(info.st_rdev)) + ":" +
               std::to_string(minor(info.st_rdev));
    if (S_ISDIR(info.st_mode))
        return "folder";
    if (S_ISLNK(info.st_mode))
        return "link";
    return S_ISREG(info.st_mode) ? "file" : "other";
}

const char* NameOf(SpecialKind kind) {
    switch (kind) {
    case SpecialKind::Fifo:
        return "FIFO";
    case SpecialKind::NullDevice:
        return "null device";
    case SpecialKind::ZeroDevice:
        return "zero device";
    case SpecialKind::Folder:
        return "folder";
    }
    return "?";
}

FifoRelease::FifoRelease(std::string fifoPath, int patienceMs) : m_path(std::move(fifoPath)) {
    // A writer released into a FIFO whose reader then goes gets EPIPE, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    m_watcher = std::thread([this, patienceMs] {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(patienceMs), [this] { return m_done; }))
            return;
        const int fd = open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        m_released = true;
        (void)!write(fd, "7\n", 2);
        // Long enough for the released open to return; then a reader meets the end.
        m_changed.wait_for(lock, std::chrono::milliseconds(300), [this] { return m_done; });
        close(fd);
    });
}

FifoRelease::~FifoRelease() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_done = true;
    }
    m_changed.notify_all();
    m_watcher.join();
}

} // namespace testsupport
