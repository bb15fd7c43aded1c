#include "graph/filters/StreamingThread.h"

#include <cstdlib>
#include <system_error>

namespace platform::graph::filters {

StreamingThread::~StreamingThread() {
    if (m_thread.joinable())
        std::abort(); // the owner must join before it goes
}

HRESULT StreamingThread::StartThread() {
    if (m_thread.joinable())
        return E_UNEXPECTED;
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void StreamingThread::JoinThread() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform::graph::filters
