// StreamingThread: the one thread of a pin or filter that streams (a pull input's reader, a
// renderer's output loop). The owner starts it, tells it to end in its own way (a flag, a
// flush, a decommitted allocator) and joins it; JoinThread returns once ThreadMain has
// returned. Start and Join come from the owner's control thread, never from the thread
// itself.
#pragma once

#include "com/Unknwn.h"

#include <thread>

namespace platform::graph::filters {

class StreamingThread {
public:
    StreamingThread() = default;
    // The thread must have been joined.
    virtual ~StreamingThread();
    StreamingThread(const StreamingThread&) = delete;
    StreamingThread& operator=(const StreamingThread&) = delete;

protected:
    // Runs ThreadMain on a new thread: S_OK, E_UNEXPECTED while one runs (not joined yet), or
    // E_OUTOFMEMORY when no thread can be made.
    HRESULT StartThread();
    // Waits until ThreadMain has returned; nothing when no thread was started.
    void JoinThread();
    // Whether a thread was started and is not joined yet.
    bool ThreadStarted() const { return m_thread.joinable(); }

    // The thread's body, on the new thread.
    virtual void ThreadMain() = 0;

private:
    std::thread m_thread;
};

} // namespace platform::graph::filters
