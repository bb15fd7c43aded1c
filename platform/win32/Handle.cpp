#include "win32/Handle.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <sched.h>
#include <unordered_map>

namespace platform {

struct Waiter {
    std::condition_variable cv;
};

KernelObject::~KernelObject() = default;

namespace {
// Counts the notifications of every object; a spinning wait watches it without the lock.
// Written only with WaitLock() held.
std::atomic<uint64_t> g_notifications{0};
} // namespace

void KernelObject::NotifyWaitersLocked() {
    g_notifications.store(g_notifications.load(std::memory_order_relaxed) + 1,
                          std::memory_order_release);
    for (Waiter* waiter : m_waiters)
        waiter->cv.notify_all();
}

platform::Mutex& WaitLock() {
    static platform::Mutex* lock =
        new platform::Mutex; // never destroyed: threads may wait during exit
    return *lock;
}

namespace {

// Handle values grow by 4 and are never reused, so a stale handle can never name a new object.
struct HandleTable {
    platform::Mutex lock;
    uintptr_t next GUARDED_BY(lock) = 0x100;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries GUARDED_BY(lock);
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

thread_local DWORD t_lastError = 0;

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    if (!object)
        return nullptr;
    HandleTable& table = Table();
    platform::MutexLock guard(table.lock);
    uintptr_t value = table.next;
    try {
        table.entries.emplace(value, std::move(object));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    table.next += 4;
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle) {
    HandleTable& table = Table();
    platform::MutexLock guard(table.lock);
    auto it = table.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.entries.end()) {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> released; // destroyed outside the table lock
    HandleTable& table = Table();
    platform::MutexLock guard(table.lock);
    auto it = table.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.entries.end())
        return false;
    released = std::move(it->second);
    table.entries.erase(it);
    return true;
}

// Registers a waiter on a set of objects for the life of a wait.
struct WaitRegistration {
    WaitRegistration(Waiter* waiter, const std::shared_ptr<KernelObject>* objects, size_t count)
        : m_waiter(waiter), m_objects(objects), m_count(count) {
        for (size_t i = 0; i < m_count; ++i)
            m_objects[i]->m_waiters.push_back(m_waiter);
    }
    ~WaitRegistration() {
        for (size_t i = 0; i < m_count; ++i) {
            auto& list = m_objects[i]->m_waiters;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (*it == m_waiter) {
                    list.erase(it);
                    break;
                }
            }
        }
    }
    Waiter* m_waiter;
    const std::shared_ptr<KernelObject>* m_objects;
    size_t m_count;
};

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait that would block watches for a signal before it sleeps: long enough to
// cover a thread's turn of work between two hand-overs (a 64 KiB copy takes a few
// microseconds), short enough to cost little when the wait turns out to be long.
constexpr std::chrono::microseconds kSpinTime{50};

bool SpinningHelps() {
    // With one processor the signalling thread cannot run while this one spins.
    static const bool helps = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
    }();
    return helps;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Watches the notification count without the lock until it moves past `seen` (true) or
// `until` passes (false).
bool WatchNotifications(uint64_t seen, Clock::time_point until) {
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (g_notifications.load(std::memory_order_acquire) != seen)
                return true;
            CpuRelax();
        }
        if (Clock::now() >= until)
            return false;
    }
}

} // namespace

// Waits for any or all of the objects; the heart of both wait functions.
DWORD WaitForObjects(const std::shared_ptr<KernelObject>* objects, size_t count, bool waitAll,
                     DWORD milliseconds) {
    const bool infinite = milliseconds == INFINITE;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(milliseconds);
    bool spinning = milliseconds != 0 && SpinningHelps();
    const Clock::time_point spinUntil =
        infinite ? start + kSpinTime : std::min(deadline, start + kSpinTime);

    platform::UniqueMutexLock lock(WaitLock());
    Waiter waiter;
    std::optional<WaitRegistration> registration;
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (size_t i = 0; i < count; ++i)
                all = all && objects[i]->IsSignaledLocked();
            if (all) {
                for (size_t i = 0; i < count; ++i)
                    objects[i]->ConsumeLocked();
                return 0;
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                if (objects[i]->IsSignaledLocked()) {
                    objects[i]->ConsumeLocked();
                    return static_cast<DWORD>(i);
                }
            }
        }
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (spinning) {
            // The states are looked at again under the lock after every notification seen.
            const uint64_t seen = g_notifications.load(std::memory_order_relaxed);
            lock.Unlock();
            spinning = WatchNotifications(seen, spinUntil);
            lock.Lock();
            continue;
        }
        if (!registration)
            registration.emplace(&waiter, objects, count);
        if (infinite) {
            waiter.cv.wait(lock.native());
        } else if (waiter.cv.wait_until(lock.native(), deadline) == std::cv_status::timeout) {
            // One last look: a signal may have raced with the deadline.
            milliseconds = 0;
        }
    }
}

} // namespace platform

using namespace platform;

extern "C" DWORD GetLastError(void) {
    return platform::t_lastError;
}

extern "C" void SetLastError(DWORD error) {
    platform::t_lastError = error;
}

extern "C" BOOL CloseHandle(HANDLE handle) {
    return platform::Win32CallBoundary("CloseHandle", FALSE, [&]() -> BOOL {
        if (!RemoveHandle(handle)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return TRUE;
    });
}

extern "C" BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL,
                                DWORD options) {
    return platform::Win32CallBoundary("DuplicateHandle", FALSE, [&]() -> BOOL {
        if (!target) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::shared_ptr<KernelObject> object = ReferenceHandle(source);
        if (!object)
            return FALSE;
        *target = InsertHandle(object);
        if (options & DUPLICATE_CLOSE_SOURCE)
            RemoveHandle(source);
        return TRUE;
    });
}
