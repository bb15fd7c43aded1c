/*
 * Takes the tick counters from one monotonic clock and the date and time strings from the local
 * wall clock, so setting the system time moves the strings but not the ticks.
 */
#include "win32/Time.h"

#include <ctime>

namespace {
ULONGLONG MonotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec / 1000000);
}

char* FormatLocalNow(char* buffer, const char* format) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // 9 is the eight characters of either format plus the terminating zero.
    strftime(buffer, 9, format, &local);
    return buffer;
}
} // namespace

extern "C" DWORD timeGetTime(void) { return static_cast<DWORD>(MonotonicMilliseconds()); }

extern "C" DWORD GetTickCount(void) { return static_cast<DWORD>(MonotonicMilliseconds()); }

extern "C" ULONGLONG GetTickCount64(void) { return MonotonicMilliseconds(); }

extern "C" char* _strdate(char* buffer) { return FormatLocalNow(buffer, "%m/%d/%y"); }

extern "C" char* _strtime(char* buffer) { return FormatLocalNow(buffer, "%H:%M:%S"); }
