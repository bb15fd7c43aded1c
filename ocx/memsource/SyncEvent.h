// CSyncEvent: owns one unnamed event, created not signalled. A failed creation leaves a null
// handle, which is not reported. Users call SetEvent, ResetEvent and the waits on its handle.
#pragma once

#include "win32/Sync.h"

class CSyncEvent {
public:
    explicit CSyncEvent(BOOL bManualReset);
    ~CSyncEvent();
    CSyncEvent(const CSyncEvent&) = delete;
    CSyncEvent& operator=(const CSyncEvent&) = delete;

    HANDLE Handle() const { return m_hEvent; }
    operator HANDLE() const { return m_hEvent; }

private:
    HANDLE m_hEvent;
};
