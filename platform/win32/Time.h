// Time: the multimedia millisecond clock, tick counts and the C runtime's date and time strings.
#pragma once

#include "win32/Types.h"

extern "C" {
// Milliseconds on a monotonic clock, wrapping at 2^32.
DWORD timeGetTime(void);
DWORD GetTickCount(void);
ULONGLONG GetTickCount64(void);
// Local date as MM/DD/YY and local time as HH:MM:SS (24-hour); buffer needs 9 characters.
char* _strdate(char* buffer);
char* _strtime(char* buffer);
}
