/*
 * Serves a computed byte pattern and can freeze one read midway. The stream lock covers a whole
 * read, even a frozen one; the gate lock covers the hold flags and the read log, so another thread
 * can still call WaitUntilHeld, Release and Reads. Call HoldReadAt before starting the read.
 */
#include "TestStream.h"

#include <cstring>

namespace memsourcetest {

CTestStream::CTestStream(LONGLONG total, DWORD alignment)
    : m_total(total), m_alignment(alignment) {}

HRESULT CTestStream::SetPosition(LONGLONG position) {
    if (position < 0 || position > m_total)
        return S_FALSE;
    m_position = position;
    return S_OK;
}

HRESULT CTestStream::ReadBytes(BYTE* buffer, DWORD count, BOOL aligned, DWORD* bytesRead) {
    // Recursive, because the caller may already hold it through LockStream.
    std::lock_guard<std::recursive_mutex> streamGuard(m_lock);
    {
        std::unique_lock<std::mutex> gate(m_gateLock);
        // Recorded before any wait, so Reads already shows a held read.
        m_reads.push_back({m_position, aligned});
        if (m_position == m_holdAt) {
            // Disarmed at once, so only one read stops here.
            m_holdAt = -1;
            m_held = true;
            m_gateChanged.notify_all();
            m_gateChanged.wait(gate, [this] { return m_released; });
        }
    }
    LONGLONG n = count;
    if (maxRead != 0 && n > maxRead)
        n = maxRead;
    // With total 100 and position 90, a request for 20 gives 10.
    if (m_position + n > m_total)
        n = m_total - m_position;
    for (LONGLONG i = 0; i < n; ++i)
        buffer[i] = PatternByte(m_position + i);
    m_position += n;
    *bytesRead = static_cast<DWORD>(n);
    return readResult;
}

LONGLONG CTestStream::GetLength(LONGLONG* available) {
    if (available != nullptr)
        *available = m_total;
    return m_total;
}

void CTestStream::HoldReadAt(LONGLONG position) {
    std::lock_guard<std::mutex> gate(m_gateLock);
    m_holdAt = position;
    m_held = false;
    m_released = false;
}

void CTestStream::WaitUntilHeld() {
    std::unique_lock<std::mutex> gate(m_gateLock);
    m_gateChanged.wait(gate, [this] { return m_held; });
}

void CTestStream::Release() {
    std::lock_guard<std::mutex> gate(m_gateLock);
    m_released = true;
    m_gateChanged.notify_all();
}

std::vector<CTestStream::Read> CTestStream::Reads() {
    std::lock_guard<std::mutex> gate(m_gateLock);
    return m_reads;
}

} // namespace memsourcetest
