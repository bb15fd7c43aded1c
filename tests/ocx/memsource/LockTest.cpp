/*
 * Checks that the lock is recursive and excludes other threads until its last exit, and that the
 * event wrapper creates unsignalled events with the chosen reset mode.
 */
#include "memsource/LockGuard.h"
#include "memsource/SyncEvent.h"
#include "win32/Thread.h"

#include <gtest/gtest.h>

namespace {

struct Shared {
    CLock lock;
    CSyncEvent entered{TRUE};
    bool otherGotIn = false;
};

DWORD WINAPI TryToEnter(LPVOID p) {
    auto* shared = static_cast<Shared*>(p);
    // Signalled before the lock is tried, so the main thread knows this one is running without
    // waiting for it to get in.
    SetEvent(shared->entered);
    CLockGuard guard(&shared->lock);
    shared->otherGotIn = true;
    return 0;
}

// The holder enters again and leaves once; the analysis does not count a recursive lock's
// entries, so it is kept out of this one.
void EnterAndLeaveAgain(CLock* lock) NO_THREAD_SAFETY_ANALYSIS {
    CLockGuard inner(lock);
}

TEST(Lock, IsRecursiveAndHeldUntilLeftAsOftenAsEntered) {
    Shared shared;
    HANDLE thread = nullptr;
    {
        CLockGuard outer(&shared.lock);
        EnterAndLeaveAgain(&shared.lock);
        thread = CreateThread(nullptr, 0, TryToEnter, &shared, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(shared.entered, INFINITE), WAIT_OBJECT_0);
        // Still held once: the other thread cannot be inside.
        EXPECT_EQ(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    // Succeeds only once the outer guard is gone. The wait also has to end before the thread's
    // Shared, a local here, is destroyed.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    CLockGuard guard(&shared.lock);
    EXPECT_TRUE(shared.otherGotIn);
}

TEST(SyncEvent, ManualAndAutoResetStartUnsignalled) {
    CSyncEvent manual(TRUE);
    CSyncEvent automatic(FALSE);
    ASSERT_NE(manual.Handle(), nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(manual);
    SetEvent(automatic);
    HANDLE both[] = {manual, automatic};
    // A successful wait for both resets the automatic event but leaves the manual one signalled,
    // which the next two waits show.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

} // namespace
