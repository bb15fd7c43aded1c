// Threads: creation with exit codes, identifiers, and a switch that makes a creation fail.
#pragma once

#include "win32/Handle.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
#define THREAD_PRIORITY_NORMAL 0

extern "C" {
// Starts a thread running start(parameter); its handle becomes signalled when it returns and
// GetExitCodeThread then gives the returned value (STILL_ACTIVE before).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD threadId);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD ResumeThread(HANDLE thread);
DWORD GetCurrentThreadId(void);
DWORD GetCurrentProcessId(void);
HANDLE GetCurrentProcess(void);
HANDLE GetCurrentThread(void);
}

namespace platform::testing {
// The next `count` thread creations fail with `error` (GetLastError), after `skip` succeed.
// error 0 makes CreateThread fail with no system error set.
void FailThreadCreation(DWORD error, int skip = 0, int count = 1);
void ClearThreadCreationFailure();
} // namespace platform::testing
