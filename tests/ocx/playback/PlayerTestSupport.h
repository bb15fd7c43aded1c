// What the player tests share: the files a test plays, the threads of the process, and a watch
// on the files a directory's entries are opened.
#pragma once

#include <string>
#include <vector>

namespace playertest {

// The number of threads the process runs now. The first call starts and joins a thread of its
// own first, so that a helper thread a runtime starts with the process's second thread (the
// thread sanitizer's) is counted from the start.
int ThreadCount();
// Waits up to five seconds for the process to come back to at most `count` threads (one the
// platform started before and ends meanwhile does not count against it); the number left.
int WaitForThreadCount(int count);

// Makes `path` a file of exactly `size` bytes that begins with `head`, the rest a hole (the
// disk holds only the head).
bool MakeSparseFile(const std::string& path, const std::string& head, unsigned long long size);

// Reports which entries of one directory are opened while it lives (inotify).
class OpenWatch {
public:
    explicit OpenWatch(const std::string& directory);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // The names opened since the last call, in order.
    std::vector<std::string> Opened();

private:
    int m_fd;
};

} // namespace playertest
