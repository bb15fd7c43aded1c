// Files that are not ordinary files, made by a test inside its own temporary folder (never the
// machine's /dev), to show that the code under test neither blocks on them nor writes into them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace testsupport {

enum class SpecialKind { Fifo, NullDevice, ZeroDevice, Folder };

// Makes `path` as the kind says: a FIFO, a character device with the numbers of /dev/null or
// /dev/zero (root only), or an empty folder. False when it cannot be made (a device node
// without the right to make one: the caller skips that case).
bool MakeSpecial(const std::string& path, SpecialKind kind);

// What `path` itself is (not following a link), as a word for messages and comparisons:
// "fifo", "char 1:3", "folder", "file", "link" or "missing".
std::string KindAt(const std::string& path);

const char* NameOf(SpecialKind kind);

// Keeps a test that would block on a FIFO from hanging: after `patienceMs` it opens the FIFO
// itself, so that an open waiting for the other end returns and a read finds "7\n" and then the
// end. Released() then tells the test that the code under test had waited.
class FifoRelease {
public:
    explicit FifoRelease(std::string fifoPath, int patienceMs = 2000);
    ~FifoRelease();
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

    bool Released() const { return m_released.load(); }

private:
    const std::string m_path;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false; // guarded by m_lock
    std::atomic<bool> m_released{false};
    std::thread m_watcher;
};

} // namespace testsupport
