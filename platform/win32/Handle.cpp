#include "win32/Handle.h"

#include "win32/Errors.h"

#include <chrono>
#include <unordered_map>

namespace platform {

struct Waiter {
    std::condition_variable cv;
};

KernelObject::~KernelObject() = default;

void KernelObject::NotifyWaitersLocked() {
    for (Waiter* waiter : m_waiters)
        waiter->cv.notify_all();
}

std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex; // never destroyed: threads may wait during exit
    return *lock;
}

namespace {

// Handle values grow by 4 and are never reused, so a stale handle can never name a new object.
struct HandleTable {
    std::mutex lock;
    uintptr_t next = 0x100;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries; // guarded by lock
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
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = table.next;
    table.next += 4;
    table.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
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
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.entries.end())
        return false;
    released = std::move(it->second);
    table.entries.erase(it);
    return true;
}

// Registers a waiter on a set of objects for the life of a wait.
struct WaitRegistration {
    WaitRegistration(Waiter* waiter, const std::vector<std::shared_ptr<KernelObject>>& objects)
        : m_waiter(waiter), m_objects(objects) {
        for (auto& object : m_objects)
            object->m_waiters.push_back(m_waiter);
    }
    ~WaitRegistration() {
        for (auto& object : m_objects) {
            auto& list = object->m_waiters;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (*it == m_waiter) {
                    list.erase(it);
                    break;
                }
            }
        }
    }
    Waiter* m_waiter;
    const std::vector<std::shared_ptr<KernelObject>>& m_objects;
};

// Waits for any or all of the objects; the heart of both wait functions.
DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
                     DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const bool infinite = milliseconds == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

    std::unique_lock<std::mutex> lock(WaitLock());
    Waiter waiter;
    std::unique_ptr<WaitRegistration> registration;
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (auto& object : objects)
                all = all && object->IsSignaledLocked();
            if (all) {
                for (auto& object : objects)
                    object->ConsumeLocked();
                return 0;
            }
        } else {
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->IsSignaledLocked()) {
                    objects[i]->ConsumeLocked();
                    return static_cast<DWORD>(i);
                }
            }
        }
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (!registration)
            registration = std::make_unique<WaitRegistration>(&waiter, objects);
        if (infinite) {
            waiter.cv.wait(lock);
        } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: a signal may have raced with the deadline.
            milliseconds = 0;
        }
    }
}

} // namespace platform

using namespace platform;

extern "C" DWORD GetLastError(void) { return platform::t_lastError; }

extern "C" void SetLastError(DWORD error) { platform::t_lastError = error; }

extern "C" BOOL CloseHandle(HANDLE handle) {
    if (!RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL,
                                DWORD options) {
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
}
