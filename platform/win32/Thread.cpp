#include "win32/Thread.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/Sync.h"
#include "win32/ThreadSafety.h"

#include <atomic>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

class ThreadObject final : public KernelObject {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : m_start(start), m_parameter(parameter), m_suspended(suspended) {}
    bool IsWaitable() const override { return true; }
    bool IsSignaledLocked() const override REQUIRES(WaitLock()) { return m_finished; }

    const LPTHREAD_START_ROUTINE m_start;
    const LPVOID m_parameter;
    bool m_suspended GUARDED_BY(WaitLock());
    bool m_finished GUARDED_BY(WaitLock()) = false;
    DWORD m_exitCode GUARDED_BY(WaitLock()) = STILL_ACTIVE;
    DWORD m_threadId = 0; // set before the thread starts, then only read
    std::condition_variable m_resumed;
};

struct ThreadStart {
    std::shared_ptr<ThreadObject> object;
};

void* ThreadMain(void* argument) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    std::shared_ptr<ThreadObject> self = std::move(start->object);
    {
        platform::UniqueMutexLock lock(WaitLock());
        self->m_resumed.wait(lock.native(),
                             [&]() REQUIRES(WaitLock()) { return !self->m_suspended; });
    }
    DWORD code = self->m_start(self->m_parameter);
    platform::MutexLock guard(WaitLock());
    self->m_exitCode = code;
    self->m_finished = true;
    self->NotifyWaitersLocked();
    return nullptr;
}

struct CreationFailure {
    platform::Mutex lock;
    DWORD error GUARDED_BY(lock) = 0;
    int skip GUARDED_BY(lock) = 0;
    int count GUARDED_BY(lock) = 0;
};

CreationFailure& Failure() {
    static CreationFailure failure;
    return failure;
}

// True when the test switch says this creation fails; sets the chosen error.
bool CreationShouldFail() {
    CreationFailure& failure = Failure();
    platform::MutexLock guard(failure.lock);
    if (failure.count <= 0)
        return false;
    if (failure.skip > 0) {
        --failure.skip;
        return false;
    }
    --failure.count;
    SetLastError(failure.error);
    return true;
}

std::atomic<DWORD> g_nextThreadId{1};

} // namespace

namespace testing {
void FailThreadCreation(DWORD error, int skip, int count) {
    CreationFailure& failure = Failure();
    platform::MutexLock guard(failure.lock);
    failure.error = error;
    failure.skip = skip;
    failure.count = count;
}

void ClearThreadCreationFailure() {
    FailThreadCreation(0, 0, 0);
}
} // namespace testing

} // namespace platform

using namespace platform;

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize,
                               LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                               LPDWORD threadId) {
    return platform::Win32CallBoundary("CreateThread", nullptr, [&]() -> HANDLE {
        if (!start) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        SetLastError(0);
        if (CreationShouldFail())
            return nullptr;

        auto object =
            std::make_shared<ThreadObject>(start, parameter, (flags & CREATE_SUSPENDED) != 0);
        object->m_threadId = g_nextThreadId.fetch_add(1);
        HANDLE handle = InsertHandle(object);
        if (!handle) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }

        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (stackSize > 0)
            pthread_attr_setstacksize(&attr, stackSize < 65536 ? 65536 : stackSize);
        auto* startBlock = new ThreadStart{object};
        pthread_t thread;
        int error = pthread_create(&thread, &attr, ThreadMain, startBlock);
        pthread_attr_destroy(&attr);
        if (error != 0) {
            delete startBlock;
            RemoveHandle(handle);
            SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (threadId)
            *threadId = object->m_threadId;
        return handle;
    });
}

extern "C" BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    return platform::Win32CallBoundary("GetExitCodeThread", FALSE, [&]() -> BOOL {
        auto object = ReferenceHandleAs<ThreadObject>(thread);
        if (!object || !exitCode) {
            SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        platform::MutexLock guard(WaitLock());
        *exitCode = object->m_exitCode;
        return TRUE;
    });
}

extern "C" DWORD ResumeThread(HANDLE thread) {
    return platform::Win32CallBoundary("ResumeThread", static_cast<DWORD>(-1), [&]() -> DWORD {
        auto object = ReferenceHandleAs<ThreadObject>(thread);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return static_cast<DWORD>(-1);
        }
        platform::MutexLock guard(WaitLock());
        DWORD previous = object->m_suspended ? 1 : 0;
        object->m_suspended = false;
        object->m_resumed.notify_all();
        return previous;
    });
}

extern "C" DWORD GetCurrentThreadId(void) {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

extern "C" DWORD GetCurrentProcessId(void) {
    return static_cast<DWORD>(::getpid());
}

extern "C" HANDLE GetCurrentProcess(void) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

extern "C" HANDLE GetCurrentThread(void) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}
