/*
 * Turns the environment setting into a comma-framed list of names and an atomic on/off state, then
 * answers lookups from these. The state is the fast path and is read without the lock; the list is
 * read and rewritten under it. Printing consults neither: it formats into a stack buffer and hands
 * over the line in one write.
 */
#include "win32/Trace.h"

#include "win32/ThreadSafety.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace platform {
namespace trace {
namespace {

// -1: not read yet; 0: off; 1: on.
std::atomic<int> g_state{-1};
platform::Mutex g_lock;
std::string g_names GUARDED_BY(g_lock); // ",a,b," as set, or ",all,"

void ReadSetting() {
    platform::MutexLock hold(g_lock);
    const char* value = std::getenv("SONAVEL_DEBUG");
    g_names = ",";
    if (value != nullptr) {
        for (const char* p = value; *p != '\0'; ++p) {
            char c = *p;
            if (c == ' ' || c == ';')
                c = ',';
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            g_names += c;
        }
    }
    // The framing commas let Enabled match whole names: "Wavein;graph" becomes ",wavein,graph,",
    // in which ",wave," is not found.
    g_names += ",";
    bool any = false;
    for (char c : g_names) {
        if (c != ',') {
            any = true;
            break;
        }
    }
    g_state.store(any ? 1 : 0, std::memory_order_release);
}

} // namespace

bool AnyEnabled() {
    int state = g_state.load(std::memory_order_acquire);
    if (state < 0) {
        ReadSetting();
        state = g_state.load(std::memory_order_acquire);
    }
    return state > 0;
}

bool Enabled(const char* subsystem) {
    if (!AnyEnabled())
        return false;
    std::string wanted = std::string(",") + subsystem + ",";
    platform::MutexLock hold(g_lock);
    return g_names.find(",all,") != std::string::npos || g_names.find(wanted) != std::string::npos;
}

void Print(const char* subsystem, const char* format, ...) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char line[1024];
    int used = std::snprintf(line, sizeof line, "[trace %02d:%02d:%02d.%03ld %s] ", local.tm_hour,
                             local.tm_min, local.tm_sec, now.tv_nsec / 1000000L, subsystem);
    if (used < 0)
        return;
    // A prefix that does not fit is dropped whole, and the body then starts at the front of the
    // buffer.
    size_t length = static_cast<size_t>(used) < sizeof line ? static_cast<size_t>(used) : 0;
    va_list args;
    va_start(args, format);
    // One byte is held back for the newline, which later replaces the terminating zero. A body cut
    // short ends at 1022 characters, so the longest line is 1023 bytes.
    int body = std::vsnprintf(line + length, sizeof line - length - 1, format, args);
    va_end(args);
    if (body > 0)
        length += static_cast<size_t>(body) < sizeof line - length - 1 ? static_cast<size_t>(body)
                                                                       : sizeof line - length - 2;
    line[length++] = '\n';
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
}

void Reload() {
    ReadSetting();
}

} // namespace trace
} // namespace platform
