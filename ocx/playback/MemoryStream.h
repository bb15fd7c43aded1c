// CMemoryStream: serves a block of memory (not owned; it must outlive the stream) as a
// seekable byte stream, optionally paced: byte n becomes readable n / bytesPerMs milliseconds
// after construction, and a read of bytes not yet due sleeps until they are, holding the
// stream lock meanwhile. The alignment is 1.
#pragma once

#include "memsource/Lock.h"
#include "playback/ReaderStream.h"

class CMemoryStream : public CReaderStream {
public:
    // The rate that turns pacing off.
    static const DWORD kNoPacing = 0xFFFFFFFF;

    // bytesPerMs: the pacing rate, never 0. The clock starts when construction ends.
    CMemoryStream(const BYTE* buffer, LONGLONG total, DWORD bytesPerMs);
    ~CMemoryStream() override;

    HRESULT SetPosition(LONGLONG position) override;
    // A read past the end is cut to the bytes left; at the end it copies nothing. Always S_OK.
    HRESULT ReadBytes(BYTE* buffer, DWORD count, BOOL aligned, DWORD* bytesRead) override;
    // *available: the bytes due by now, at most the total.
    LONGLONG GetLength(LONGLONG* available) override;
    DWORD GetAlignment() override;
    void LockStream() override;
    void UnlockStream() override;

private:
    CLock m_lock;
    const BYTE* const m_pBuffer;
    const LONGLONG m_llTotal;
    // guarded by m_lock (SetPosition's callers hold it through LockStream)
    LONGLONG m_llPos;
    const DWORD m_dwBytesPerMs;
    const DWORD m_dwStartTime;
};
