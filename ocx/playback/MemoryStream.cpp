/*
 * Serves a fixed memory block through a single read position. ReadBytes clips the request, waits
 * until its last byte is due, copies and advances, all under m_lock. Due times count from
 * construction and not from the previous read.
 */
#include "playback/MemoryStream.h"

#include "win32/Sync.h"
#include "win32/Time.h"

#include <cstring>

CMemoryStream::CMemoryStream(const BYTE* buffer, LONGLONG total, DWORD bytesPerMs)
    : m_pBuffer(buffer), m_llTotal(total), m_llPos(0), m_dwBytesPerMs(bytesPerMs),
      m_dwStartTime(timeGetTime()) {}

CMemoryStream::~CMemoryStream() = default;

HRESULT CMemoryStream::SetPosition(LONGLONG position) {
    // A position equal to the total is accepted; a read there copies nothing.
    if (position < 0 || position > m_llTotal)
        return S_FALSE;
    m_llPos = position;
    return S_OK;
}

HRESULT CMemoryStream::ReadBytes(BYTE* buffer, DWORD count, BOOL, DWORD* bytesRead) {
    m_lock.Enter();
    DWORD now = timeGetTime();
    LONGLONG n = count;
    if (m_llPos + n > m_llTotal)
        n = m_llTotal - m_llPos;
    // At 100 bytes per ms, a read of 500 bytes at position 1000 is due at 15 ms; after 10 ms it
    // sleeps 5. With kNoPacing the quotient is 0 for an end below 0xFFFFFFFF, so there is no wait.
    DWORD due = static_cast<DWORD>(m_llPos + n) / m_dwBytesPerMs;
    // Unsigned subtraction stays right when timeGetTime wraps past zero.
    DWORD elapsed = now - m_dwStartTime;
    if (elapsed < due)
        Sleep(due - elapsed);
    if (n > 0)
        std::memcpy(buffer, m_pBuffer + m_llPos, static_cast<size_t>(n));
    m_llPos += n;
    *bytesRead = static_cast<DWORD>(n);
    m_lock.Leave();
    return S_OK;
}

LONGLONG CMemoryStream::GetLength(LONGLONG* available) {
    DWORD elapsed = timeGetTime() - m_dwStartTime;
    // Widened before multiplying: with kNoPacing, 2 ms already give 8,589,934,590, beyond 32 bits.
    ULONGLONG arrived = static_cast<ULONGLONG>(elapsed) * m_dwBytesPerMs;
    if (available != nullptr)
        *available = arrived < static_cast<ULONGLONG>(m_llTotal) ? static_cast<LONGLONG>(arrived)
                                                                 : m_llTotal;
    return m_llTotal;
}

DWORD CMemoryStream::GetAlignment() {
    return 1;
}

void CMemoryStream::LockStream() ACQUIRE(m_lock) {
    m_lock.Enter();
}

void CMemoryStream::UnlockStream() RELEASE(m_lock) {
    m_lock.Leave();
}
