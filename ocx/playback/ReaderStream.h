// CReaderStream: the byte stream a reader filter serves, as its read worker and output pin see
// it. Implementations serialise positioned reads with LockStream/UnlockStream; SetPosition and
// GetLength take no lock, so a caller that needs a position and the read after it to stay
// together holds LockStream around both. Calls may come from any thread.
#pragma once

#include "win32/Errors.h"
#include "win32/Types.h"

class CReaderStream {
public:
    virtual ~CReaderStream() = default;

    // S_OK, or S_FALSE with the position unchanged when it lies outside 0 .. length.
    virtual HRESULT SetPosition(LONGLONG position) = 0;
    // Reads up to count bytes at the position and moves it on; *bytesRead is what was copied.
    // OLE_S_FIRST says the data follows a discontinuity.
    virtual HRESULT ReadBytes(BYTE* buffer, DWORD count, BOOL aligned, DWORD* bytesRead) = 0;
    // Returns the total length; *available (when not null) receives the bytes readable now.
    virtual LONGLONG GetLength(LONGLONG* available) = 0;
    // The alignment (a power of two) that aligned positions and lengths keep.
    virtual DWORD GetAlignment() = 0;
    virtual void LockStream() = 0;
    virtual void UnlockStream() = 0;
};
