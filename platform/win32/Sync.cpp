#include "win32/Sync.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/ThreadSafety.h"

#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

class EventObject final : public KernelObject {
public:
    EventObject(bool manualReset, bool initialState)
        : m_manualReset(manualReset), m_signaled(initialState) {}
    bool IsWaitable() const override { return true; }
    bool IsSignaledLocked() const override REQUIRES(WaitLock()) { return m_signaled; }
    void ConsumeLocked() override REQUIRES(WaitLock()) {
        if (!m_manualReset)
            m_signaled = false;
    }

    const bool m_manualReset;
    bool m_signaled GUARDED_BY(WaitLock());
};

class SemaphoreObject final : public KernelObject {
public:
    SemaphoreObject(LONG initial, LONG maximum) : m_maximum(maximum), m_count(initial) {}
    bool IsWaitable() const override { return true; }
    bool IsSignaledLocked() const override REQUIRES(WaitLock()) { return m_count > 0; }
    void ConsumeLocked() override REQUIRES(WaitLock()) { --m_count; }

    const LONG m_maximum;
    LONG m_count GUARDED_BY(WaitLock());
};

HANDLE NewEvent(BOOL manualReset, BOOL initialState) {
    HANDLE handle = InsertHandle(std::make_shared<EventObject>(manualReset, initialState));
    if (!handle)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

HANDLE NewSemaphore(LONG initialCount, LONG maximumCount) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE handle = InsertHandle(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
    if (!handle)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

template <class F> BOOL WithEvent(HANDLE handle, F change) {
    auto event = ReferenceHandleAs<EventObject>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::MutexLock guard(WaitLock());
    change(*event);
    return TRUE;
}

// Read once per thread: a system call on every entry would cost more than the lock itself.
// Initial-exec TLS: the platform library is loaded with the program, and the tag is read on
// every entry into a critical section.
__attribute__((tls_model("initial-exec"))) thread_local DWORD_PTR t_threadTag = 0;

DWORD_PTR CurrentThreadTag() {
    if (t_threadTag == 0)
        t_threadTag = static_cast<DWORD_PTR>(::syscall(SYS_gettid));
    return t_threadTag;
}

} // namespace
} // namespace platform

using namespace platform;

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return platform::Win32CallBoundary("WaitForSingleObject", WAIT_FAILED, [&]() -> DWORD {
        return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
    });
}

extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                        DWORD milliseconds) {
    return platform::Win32CallBoundary("WaitForMultipleObjects", WAIT_FAILED, [&]() -> DWORD {
        if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        // On the stack, so that a wait need not allocate.
        std::shared_ptr<KernelObject> objects[MAXIMUM_WAIT_OBJECTS];
        for (DWORD i = 0; i < count; ++i) {
            objects[i] = ReferenceHandle(handles[i]);
            if (!objects[i] || !objects[i]->IsWaitable()) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
        }
        return WaitForObjects(objects, count, waitAll != FALSE, milliseconds);
    });
}

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    return platform::Win32CallBoundary(
        "CreateEventA", nullptr, [&]() -> HANDLE { return NewEvent(manualReset, initialState); });
}

extern "C" HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                               LPCWSTR) {
    return platform::Win32CallBoundary(
        "CreateEventW", nullptr, [&]() -> HANDLE { return NewEvent(manualReset, initialState); });
}

extern "C" BOOL SetEvent(HANDLE event) {
    return platform::Win32CallBoundary("SetEvent", FALSE, [&]() -> BOOL {
        return WithEvent(event, [](EventObject& e) REQUIRES(WaitLock()) {
            e.m_signaled = true;
            e.NotifyWaitersLocked();
        });
    });
}

extern "C" BOOL ResetEvent(HANDLE event) {
    return platform::Win32CallBoundary("ResetEvent", FALSE, [&]() -> BOOL {
        return WithEvent(event, [](EventObject& e) REQUIRES(WaitLock()) { e.m_signaled = false; });
    });
}

extern "C" BOOL PulseEvent(HANDLE event) {
    return platform::Win32CallBoundary("PulseEvent", FALSE, [&]() -> BOOL {
        // Waiters are woken but re-check the state, which is already reset: a pulse is only seen
        // by waits that were satisfied by another object meanwhile. Kept for completeness.
        return WithEvent(event, [](EventObject& e) REQUIRES(WaitLock()) {
            e.m_signaled = false;
            e.NotifyWaitersLocked();
        });
    });
}

extern "C" HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount,
                                   LPCSTR) {
    return platform::Win32CallBoundary("CreateSemaphoreA", nullptr, [&]() -> HANDLE {
        return NewSemaphore(initialCount, maximumCount);
    });
}

extern "C" HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount,
                                   LPCWSTR) {
    return platform::Win32CallBoundary("CreateSemaphoreW", nullptr, [&]() -> HANDLE {
        return NewSemaphore(initialCount, maximumCount);
    });
}

extern "C" BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    return platform::Win32CallBoundary("ReleaseSemaphore", FALSE, [&]() -> BOOL {
        auto object = ReferenceHandleAs<SemaphoreObject>(semaphore);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (releaseCount <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        platform::MutexLock guard(WaitLock());
        if (releaseCount > object->m_maximum - object->m_count) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previousCount)
            *previousCount = object->m_count;
        object->m_count += releaseCount;
        object->NotifyWaitersLocked();
        return TRUE;
    });
}

// A critical section counts its own recursion over a plain mutex: the owner's tag is read
// without the mutex (only the owner ever finds its own tag there), and a thread that holds the
// section enters it again by counting.
extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_init(&section->mutex, nullptr);
    section->RecursionCount = 0;
    section->OwningThread = 0;
}

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(&section->mutex);
}

namespace {
bool EnterAgainIfOwner(LPCRITICAL_SECTION section, DWORD_PTR self) {
    if (__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) != self)
        return false;
    ++section->RecursionCount;
    return true;
}

void TakeOwnership(LPCRITICAL_SECTION section, DWORD_PTR self) {
    __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
    section->RecursionCount = 1;
}
} // namespace

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION section) {
    DWORD_PTR self = CurrentThreadTag();
    if (EnterAgainIfOwner(section, self))
        return;
    pthread_mutex_lock(&section->mutex);
    TakeOwnership(section, self);
}

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    DWORD_PTR self = CurrentThreadTag();
    if (EnterAgainIfOwner(section, self))
        return TRUE;
    if (pthread_mutex_trylock(&section->mutex) != 0)
        return FALSE;
    TakeOwnership(section, self);
    return TRUE;
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (--section->RecursionCount == 0) {
        __atomic_store_n(&section->OwningThread, 0, __ATOMIC_RELAXED);
        pthread_mutex_unlock(&section->mutex);
    }
}

extern "C" LONG InterlockedIncrement(LONG volatile* addend) {
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedDecrement(LONG volatile* addend) {
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
    return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}

extern "C" LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange,
                                           LONG comparand) {
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

extern "C" void Sleep(DWORD milliseconds) {
    struct timespec request;
    request.tv_sec = milliseconds / 1000;
    request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}
