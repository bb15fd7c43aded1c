// Kernel objects behind HANDLE values: the handle table and the machinery that waits use.
// Every waitable kind (event, semaphore, thread, process) and every file derives from
// KernelObject; a HANDLE names one table entry that holds a reference on its object.
#pragma once

#include "win32/Errors.h"
#include "win32/ThreadSafety.h"
#include "win32/Types.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

struct Waiter;

// The one lock that guards the signal state of every kernel object and the waiter lists.
platform::Mutex& WaitLock();

class KernelObject {
public:
    virtual ~KernelObject();

    // The remaining members are called with WaitLock() held.
    // Whether a wait on the object would be satisfied now.
    virtual bool IsSignaledLocked() const REQUIRES(WaitLock()) { return false; }
    // Called when a wait is satisfied by this object (auto-reset events reset, semaphores count).
    virtual void ConsumeLocked() REQUIRES(WaitLock()) {}
    // Whether the object can be waited on at all (files cannot).
    virtual bool IsWaitable() const { return false; }

    // Wakes every thread waiting on this object so it re-examines the signal states.
    void NotifyWaitersLocked() REQUIRES(WaitLock());

private:
    friend struct WaitRegistration;
    std::vector<Waiter*> m_waiters GUARDED_BY(WaitLock());
};

// Enters an object in the handle table and returns its new handle. Handle values are not
// handed out again soon after they are closed. Returns null when the table is exhausted or no
// memory is left.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null (with ERROR_INVALID_HANDLE set) for an unknown handle.
std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle);

template <class T> std::shared_ptr<T> ReferenceHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(ReferenceHandle(handle));
}

// Removes a handle from the table; false for an unknown handle.
bool RemoveHandle(HANDLE handle);

// Waits until any (the lowest signalled index is returned) or all objects are signalled, or
// the time-out passes (WAIT_TIMEOUT). Consumes what satisfied the wait. Takes WaitLock().
// A wait that would block first watches for signals for a few microseconds (on a machine with
// more than one processor), so that threads handing work to each other rarely sleep.
DWORD WaitForObjects(const std::shared_ptr<KernelObject>* objects, size_t count, bool waitAll,
                     DWORD milliseconds);
inline DWORD WaitForObjects(const std::vector<std::shared_ptr<KernelObject>>& objects,
                            bool waitAll, DWORD milliseconds) {
    return WaitForObjects(objects.data(), objects.size(), waitAll, milliseconds);
}

} // namespace platform

extern "C" {
DWORD GetLastError(void);
void SetLastError(DWORD error);
BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD access, BOOL inherit, DWORD options);
}

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
