// CTestStream: a CReaderStream over a byte pattern whose behaviour a test sets: an alignment
// above 1, a result other than S_OK for reads (OLE_S_FIRST, a failure), a cap on the bytes
// one read gives, and a read that blocks at one position until the test lets it go, so that
// a test can hold a read in flight. It records the position and aligned flag of every read.
#pragma once

#include "playback/ReaderStream.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace memsourcetest {

// Byte i of every test stream.
inline BYTE PatternByte(LONGLONG i) {
    return static_cast<BYTE>(i * 13 + (i >> 8));
}

class CTestStream : public CReaderStream {
public:
    explicit CTestStream(LONGLONG total, DWORD alignment = 1);

    HRESULT SetPosition(LONGLONG position) override;
    HRESULT ReadBytes(BYTE* buffer, DWORD count, BOOL aligned, DWORD* bytesRead) override;
    LONGLONG GetLength(LONGLONG* available) override;
    DWORD GetAlignment() override { return m_alignment; }
    void LockStream() override { m_lock.lock(); }
    void UnlockStream() override { m_lock.unlock(); }

    // The next read at this position blocks until Release.
    void HoldReadAt(LONGLONG position);
    // Waits until the held read has started.
    void WaitUntilHeld();
    void Release();

    struct Read {
        LONGLONG position;
        BOOL aligned;
    };
    std::vector<Read> Reads();

    // What a read returns when it copied its bytes.
    HRESULT readResult = S_OK;
    // At most this many bytes per read (0: no cap).
    DWORD maxRead = 0;

private:
    const LONGLONG m_total;
    const DWORD m_alignment;
    std::recursive_mutex m_lock;
    // guarded by m_lock
    LONGLONG m_position = 0;
    std::mutex m_gateLock;
    std::condition_variable m_gateChanged;
    // guarded by m_gateLock
    LONGLONG m_holdAt = -1;
    bool m_held = false;
    bool m_released = false;
    std::vector<Read> m_reads;
};

} // namespace memsourcetest
