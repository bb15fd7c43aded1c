// CLock: a recursive lock over one critical section. The thread that holds it may enter it
// again and must leave it as often as it entered. The lock-contract analysis knows it as a
// capability held once: a function that enters it again while it holds it must say so with
// NO_THREAD_SAFETY_ANALYSIS.
#pragma once

#include "win32/Sync.h"
#include "win32/ThreadSafety.h"

class CAPABILITY("mutex") CLock {
public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Enter() ACQUIRE() { EnterCriticalSection(&m_section); }
    void Leave() RELEASE() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};
