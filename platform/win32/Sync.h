// Synchronisation: waits, events, semaphores, critical sections, interlocked counters, Sleep.
#pragma once

#include "win32/Handle.h"

#include <pthread.h>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define EVENT_ALL_ACCESS 0x1F0003
#define SEMAPHORE_ALL_ACCESS 0x1F0003
#define SYNCHRONIZE 0x00100000L

// A recursive lock; the owning thread may enter it again and must leave it as often.
typedef struct _CRITICAL_SECTION {
    pthread_mutex_t mutex;
    LONG RecursionCount;
    DWORD_PTR OwningThread;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

extern "C" {
// Waits on one waitable handle: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (GetLastError says why).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits for any (bWaitAll FALSE, reporting the lowest signalled index) or all of up to
// MAXIMUM_WAIT_OBJECTS handles.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCSTR name);
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCWSTR name);
// Adds releaseCount to the count; fails with ERROR_TOO_MANY_POSTS beyond the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// A critical section carries no lock contract: it is a C structure that the caller passes by
// pointer, and the published calls name no capability. Code that locks one does so through a
// wrapper that is a capability (CLock in ocx/memsource), whose fields can say GUARDED_BY.
void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value);
LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand);

void Sleep(DWORD milliseconds);
}

#define CreateEvent CreateEventA
#define CreateSemaphore CreateSemaphoreA
