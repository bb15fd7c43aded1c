/*
 * Runs the Win32 waiting, locking and thread calls on real threads and checks their return values,
 * exit codes and error codes; memory and time calls are checked at the end. A worker gets a
 * pointer to data on the test's stack, so the test waits for the thread before that data goes
 * away. Most checks then rest on what a wait consumed, tested by a further wait with no time
 * allowed.
 */
#include "support/Blocked.h"
#include "win32/Memory.h"
#include "win32/Sync.h"
#include "win32/Thread.h"
#include "win32/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// What the helper thread needs: the event to set, and the system's thread id of the thread that
// will wait on it.
struct ThreadArgs {
    HANDLE event;
    pid_t waiter;
};

// Sets the event once the waiter is blocked; 7 when it was, 8 when it never blocked.
DWORD WINAPI SetOnceBlocked(LPVOID p) {
    auto* args = static_cast<ThreadArgs*>(p);
    bool blocked = testsupport::WaitUntilBlocked(args->waiter);
    // Set even when the waiter never blocked, because the test waits without a limit. The exit
    // code carries the failure instead.
    SetEvent(args->event);
    return blocked ? 7 : 8;
}

TEST(Event, SetOnAnotherThreadWakesItsWaiter) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // The id is taken here because this is the thread that will wait.
    ThreadArgs args{event, testsupport::CurrentThreadId()};
    HANDLE thread = CreateThread(nullptr, 0, SetOnceBlocked, &args, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    // Auto-reset: the satisfied wait consumed the signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
    CloseHandle(event);
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    // Manual reset and signalled from the start, so both waits succeed: neither consumes the
    // signal.
    HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

TEST(Wait, MultipleObjectsReportsTheLowestSignalledIndex) {
    HANDLE events[3];
    for (HANDLE& e : events)
        e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    SetEvent(events[2]);
    SetEvent(events[1]);
    // Event 2 was set first, but the index decides and not the order of setting, so the answer is
    // 1.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    // Event 0 is not set yet, so waiting for all of them times out.
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
    for (HANDLE e : events)
        CloseHandle(e);
}

TEST(Wait, TimeoutAndBadHandles) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DWORD before = timeGetTime();
    EXPECT_EQ(WaitForSingleObject(event, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    // One millisecond less than asked, since both readings are whole milliseconds. The unsigned
    // difference stays right even when the counter wraps between them.
    EXPECT_GE(timeGetTime() - before, 29u);
    CloseHandle(event);
    // The variable still holds the old value, which now names no object: waiting and closing both
    // fail.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(event));
    // A closed handle's value is not handed out again.
    HANDLE next = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(next, event);
    CloseHandle(next);
}

// A lost signal fails a test instead of hanging it.
const DWORD kLongEnough = 10000;

// Two threads handing a token back and forth: a signal that comes at once finds the waiter
// still watching, one that comes late finds it asleep. Every hand-over must be seen once.
struct PingPong {
    // Auto-reset events: ping goes from the test to the answering thread, pong comes back.
    HANDLE ping, pong;
    int rounds;
    // Milliseconds the answering thread sleeps before it answers; 0 answers at once.
    DWORD delay;
    std::atomic<int> answered{0};
};

// Answers the given number of rounds and returns 0, or returns 1 as soon as a ping does not come
// in time.
DWORD WINAPI Answer(LPVOID p) {
    auto* game = static_cast<PingPong*>(p);
    for (int i = 0; i < game->rounds; ++i) {
        if (WaitForSingleObject(game->ping, kLongEnough) != WAIT_OBJECT_0)
            return 1;
        if (game->delay)
            Sleep(game->delay);
        // Counted before the signal, so the test reads exactly i + 1 once it has seen pong in
        // round i.
        game->answered++;
        SetEvent(game->pong);
    }
    return 0;
}

TEST(Wait, HandOversAreSeenOnceWhetherTheWaiterWatchesOrSleeps) {
    for (DWORD delay : {0u, 3u}) {
        SCOPED_TRACE(delay);
        PingPong game;
        game.ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        game.pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        // At 3 ms a round, 20 rounds take at least 60 ms; without the delay 2000 rounds are
        // affordable.
        game.rounds = delay ? 20 : 2000;
        game.delay = delay;
        HANDLE thread = CreateThread(nullptr, 0, Answer, &game, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        for (int i = 0; i < game.rounds; ++i) {
            SetEvent(game.ping);
            bool seen = WaitForSingleObject(game.pong, kLongEnough) == WAIT_OBJECT_0;
            EXPECT_TRUE(seen) << "round " << i;
            EXPECT_EQ(game.answered.load(), i + 1);
            // After a lost signal each further round could wait the full ten seconds.
            if (!seen)
                break;
        }
        // The answering thread ends by itself (its wait times out) before `game` goes.
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, 0u);
        // Nothing is left over: one pong was sent for each ping and each was consumed.
        EXPECT_EQ(WaitForSingleObject(game.pong, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        for (HANDLE h : {thread, game.ping, game.pong})
            CloseHandle(h);
    }
}

// An auto-reset event and a semaphore, signalled one after the other.
struct Staggered {
    HANDLE first, second;
};

DWORD WINAPI SignalOneThenTheOther(LPVOID p) {
    auto* events = static_cast<Staggered*>(p);
    SetEvent(events->first);
    // During this pause only the event is signalled, which is the state the waiting thread has to
    // leave untouched.
    Sleep(5);
    ReleaseSemaphore(events->second, 1, nullptr);
    return 0;
}

TEST(Wait, WaitingForAllConsumesNothingUntilEveryObjectIsSignalled) {
    Staggered events{CreateEvent(nullptr, FALSE, FALSE, nullptr),
                     CreateSemaphore(nullptr, 0, 5, nullptr)};
    HANDLE both[2] = {events.first, events.second};
    HANDLE thread = CreateThread(nullptr, 0, SignalOneThenTheOther, &events, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // A wait that consumed the event early would never see both signalled.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kLongEnough), WAIT_OBJECT_0);
    // Each was consumed exactly once, and only then.
    EXPECT_EQ(WaitForSingleObject(events.first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(events.second, 1, &previous));
    // The worker raised the count to 1 and the wait took it back to 0. A wait that had not
    // consumed it would show 1 here.
    EXPECT_EQ(previous, 0);
    WaitForSingleObject(thread, INFINITE);
    for (HANDLE h : {thread, events.first, events.second})
        CloseHandle(h);
}

TEST(CriticalSection, RecursiveEntryMustBeLeftAsOften) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // Entered twice and left once by the same thread, so one level is still held when the other
    // thread starts.
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::atomic<bool> entered{false};
    // Hands the thread both the lock and the flag through its single pointer argument.
    std::pair<CRITICAL_SECTION*, std::atomic<bool>*> pair(&cs, &entered);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* pair = static_cast<std::pair<CRITICAL_SECTION*, std::atomic<bool>*>*>(p);
            EnterCriticalSection(pair->first);
            pair->second->store(true);
            LeaveCriticalSection(pair->first);
            return 0;
        },
        &pair, 0, nullptr);
    // Still held once: the other thread cannot get in.
    EXPECT_EQ(WaitForSingleObject(thread, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(entered.load());
    LeaveCriticalSection(&cs);
    // The thread leaves the section before it ends, so after this wait nobody uses it and it can
    // be deleted.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(entered.load());
    CloseHandle(thread);
    DeleteCriticalSection(&cs);
}

TEST(Semaphore, ReleaseByNWakesNWaiters) {
    HANDLE semaphore = CreateSemaphore(nullptr, 0, 10, nullptr);
    std::atomic<int> woken{0};
    struct Args {
        HANDLE semaphore;
        std::atomic<int>* woken;
    } args{semaphore, &woken};
    // Five threads wait and three units are released, so three wake and two give up after 300 ms.
    // A unit released before a thread begins to wait stays in the count for it.
    std::vector<HANDLE> threads;
    for (int i = 0; i < 5; ++i) {
        threads.push_back(CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* a = static_cast<Args*>(p);
                if (WaitForSingleObject(a->semaphore, 300) == WAIT_OBJECT_0)
                    a->woken->fetch_add(1);
                // The exit code is the same either way; only the counter tells a woken thread from
                // one that timed out.
                return 0;
            },
            &args, 0, nullptr));
    }
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(previous, 0);
    for (HANDLE t : threads) {
        EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    EXPECT_EQ(woken.load(), 3);
    // The count is back to 0 and the maximum is 10, so adding 11 is refused.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 11, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    CloseHandle(semaphore);
}

TEST(Thread, CreationFailureSwitchSetsTheChosenError) {
    // The second argument is the number of creations that still succeed. With 1, the first works,
    // the second fails with the chosen error, and the third works again.
    platform::testing::FailThreadCreation(ERROR_NOT_ENOUGH_MEMORY, 1);
    auto body = [](LPVOID) -> DWORD { return 0; };
    HANDLE first = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    EXPECT_NE(first, nullptr);
    HANDLE second = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HANDLE third = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    EXPECT_NE(third, nullptr);
    // Only the first and third are waited for and closed; the second gave no handle.
    WaitForSingleObject(first, INFINITE);
    WaitForSingleObject(third, INFINITE);
    CloseHandle(first);
    CloseHandle(third);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<bool> ran{false};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            static_cast<std::atomic<bool>*>(p)->store(true);
            return 3;
        },
        &ran, CREATE_SUSPENDED, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // A suspended thread already has a handle and counts as active, although its function has not
    // begun.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ran.load());
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    CloseHandle(thread);
}

TEST(Interlocked, CountsAtomically) {
    LONG counter = 0;
    // Increment and decrement return the new value, while compare-exchange returns the old one: it
    // finds the expected 0, stores 5 and gives back 0.
    EXPECT_EQ(InterlockedIncrement(&counter), 1);
    EXPECT_EQ(InterlockedDecrement(&counter), 0);
    EXPECT_EQ(InterlockedCompareExchange(&counter, 5, 0), 0);
    EXPECT_EQ(counter, 5);
}

TEST(Time, DateAndTimeStringsHaveTheirForms) {
    // Eight characters and the terminator. The strings have the forms mm/dd/yy and hh:mm:ss, with
    // separators at positions 2 and 5.
    char date[9] = {}, time[9] = {};
    _strdate(date);
    _strtime(time);
    ASSERT_EQ(std::strlen(date), 8u);
    ASSERT_EQ(std::strlen(time), 8u);
    EXPECT_EQ(date[2], '/');
    EXPECT_EQ(date[5], '/');
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
}

TEST(VirtualMemory, CommitsZeroedPagesAndReleases) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    ASSERT_GT(info.dwPageSize, 0u);
    auto* block = static_cast<BYTE*>(VirtualAlloc(nullptr, 10000, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    // The last byte asked for: it reads as zero and can then be written.
    EXPECT_EQ(block[9999], 0);
    block[9999] = 1;
    // MEM_RELEASE frees the whole block and takes only size 0. The refused call leaves the block
    // in place, so the next one succeeds, and the one after finds nothing to free.
    EXPECT_FALSE(VirtualFree(block, 10000, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));
}

} // namespace
