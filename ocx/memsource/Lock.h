// CLock: a recursive lock over one critical section. The thread that holds it may enter it
// again and must leave it as often as it entered.
#pragma once

#include "win32/Sync.h"

class CLock {
public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};
