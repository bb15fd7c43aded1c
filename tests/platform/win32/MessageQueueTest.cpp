/*
 * Checks window messaging: posted messages, sends between threads, timers, and waits that mix
 * messages with handles. A Recorder attached to a window notes what its procedure runs, and its on
 * handler either supplies a result or returns nullopt to leave the message to default handling. In
 * most tests the test thread owns the window and pumps it while helper threads post, send or set
 * events. Helpers hand their results back through atomics, events or a join, and they are joined
 * before the locals they capture go out of scope.
 */
#include "WindowTestSupport.h"

#include "support/Blocked.h"
#include "win32/Sync.h"
#include "win32/Thread.h"
#include "win32/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace wintest;

namespace {

constexpr UINT MM_WIM_DATA = 0x3C0;
constexpr UINT kGraphNotify = WM_USER + 13;
// A handle value that is expected to name no window.
const HWND kStale = reinterpret_cast<HWND>(0x7FFF0);

class Messages : public WindowTest {};

TEST_F(Messages, PostedFromAnotherThreadRunOnTheWindowsThreadInOrder) {
    Recorder recorder;
    HWND window = Make(&recorder);
    constexpr int kCount = 200;
    // This runs on the window's thread, so PostQuitMessage ends that thread's own loop. Returning
    // nullopt lets WM_CLOSE go on to default handling, which destroys the window and so brings
    // WM_DESTROY here.
    recorder.on = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_DESTROY)
            PostQuitMessage(5);
        return std::nullopt;
    };
    std::thread poster([&] {
        // Odd numbers go out as kGraphNotify and even ones as MM_WIM_DATA, all from one counter,
        // so the order is checked across both kinds. Message 3, for example, carries wParam 3 and
        // lParam -3.
        for (int i = 0; i < kCount; ++i)
            EXPECT_TRUE(PostMessageA(window, i % 2 ? kGraphNotify : MM_WIM_DATA, i, -i));
        PostMessageA(window, WM_CLOSE, 0, 0);
    });
    MSG msg;
    BOOL got;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error. Both end the loop, so got is kept to
    // tell them apart afterwards.
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0)
        DispatchMessageA(&msg);
    poster.join();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_FALSE(IsWindow(window)); // WM_CLOSE went to DefWindowProc

    int next = 0;
    // The recorder also holds messages from the window's creation and destruction, so only the two
    // posted kinds are counted.
    for (const Seen& seen : recorder.All()) {
        if (seen.message != MM_WIM_DATA && seen.message != kGraphNotify)
            continue;
        EXPECT_EQ(seen.threadId, GetCurrentThreadId());
        EXPECT_EQ(seen.wParam, static_cast<WPARAM>(next));
        EXPECT_EQ(seen.lParam, -next);
        ++next;
    }
    // The loop checks only what arrived; this count catches messages missing from the end.
    EXPECT_EQ(next, kCount);
}

TEST_F(Messages, PostToADestroyedWindowIsDroppedAndNeverReachesALaterWindow) {
    Recorder first;
    HWND window = Make(&first);
    ASSERT_TRUE(PostMessageA(window, MM_WIM_DATA, 1, 0));
    ASSERT_TRUE(DestroyWindow(window));
    // The first post was accepted and must vanish with the window, while this one must be refused
    // outright.
    EXPECT_FALSE(PostMessageA(window, MM_WIM_DATA, 2, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    Recorder later;
    HWND next = Make(&later);
    // Were the handle value reused at once, a message left over for the old window could be
    // delivered to the new one.
    EXPECT_NE(next, window);
    MSG msg;
    // The range covers one message only, so whatever creating the new window may have queued
    // cannot satisfy the peek.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE));
    PumpPending();
    EXPECT_TRUE(first.Messages({MM_WIM_DATA}).empty());
    EXPECT_TRUE(later.Messages({MM_WIM_DATA}).empty());
}

TEST_F(Messages, PostsRacingADestructionAreEitherRefusedOrDropped) {
    // Whether a post overlaps the destruction depends on timing, so the race is run several times.
    for (int round = 0; round < 20; ++round) {
        Recorder doomed;
        HWND window = MakeWindow(&doomed);
        std::atomic<bool> started{false};
        std::thread poster([&] {
            started = true;
            for (;;) {
                if (PostMessageA(window, MM_WIM_DATA, 0, 0))
                    continue;
                // Nobody pumps the queue during the race, so the poster can fill it before the
                // window goes. A full queue is not the end of the window, so it yields and tries
                // again.
                if (GetLastError() == ERROR_NOT_ENOUGH_QUOTA) {
                    std::this_thread::yield();
                    continue;
                }
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
                break;
            }
        });
        // Without this wait the window could be gone before the poster thread had begun.
        while (!started)
            std::this_thread::yield();
        // The poster stops only once the window is gone, so the join has to come after the
        // destruction.
        DestroyWindow(window);
        poster.join();
        Recorder later;
        HWND next = MakeWindow(&later);
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE));
        PumpPending();
        EXPECT_TRUE(doomed.Messages({MM_WIM_DATA}).empty());
        EXPECT_TRUE(later.Messages({MM_WIM_DATA}).empty());
        DestroyWindow(next);
    }
}

TEST_F(Messages, QuitComesAfterEveryPostedMessage) {
    HWND window = Make(nullptr);
    PostMessageA(window, WM_USER + 1, 0, 0);
    // The quit request is not placed in line with the posts. It is reported only when no posted
    // message is left, so the later WM_USER + 2 still comes out first.
    PostQuitMessage(3);
    PostMessageA(window, WM_USER + 2, 0, 0);
    MSG msg;
    std::vector<UINT> order;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0)
        order.push_back(msg.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)); // once only
}

TEST_F(Messages, FiltersSelectByWindowRangeAndKind) {
    HWND a = Make(nullptr);
    HWND b = Make(nullptr);
    // Each peek below depends on what the earlier ones left. The peek for b removes nothing, the
    // next two take WM_APP and WM_APP + 1, and the unfiltered ones at the end find WM_USER + 1 and
    // then WM_USER + 2.
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    PostMessageA(a, WM_APP + 1, 0, 0);
    MSG msg;

    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    // A filter of -1 selects only messages that belong to no window, so the older post to a is
    // passed over.
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
    // Window a still has WM_USER + 1 waiting, but that is below the range.
    EXPECT_FALSE(PeekMessageA(&msg, a, WM_APP, WM_APP + 10, PM_REMOVE));
    // Kind filters: posted messages are not paint messages.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, InvalidFilterWindowsFailGetMessage) {
    HWND foreign = nullptr;
    // The join means that the creating thread has already ended when this handle is used as a
    // filter.
    std::thread([&] { foreign = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW); }).join();
    HWND another = nullptr;
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // This thread holds its window open until finish is set, so the filter meets a live window
    // that belongs to another thread.
    std::thread owner([&] {
        another = MakeWindow(nullptr);
        SetEvent(made);
        WaitForSingleObject(finish, INFINITE);
        DestroyWindow(another);
    });
    WaitForSingleObject(made, INFINITE);
    MSG msg;
    for (HWND filter : {kStale, foreign, another}) {
        // Clearing the error keeps the previous round's code from passing for this round's.
        SetLastError(0);
        EXPECT_EQ(GetMessageA(&msg, filter, 0, 0), -1);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
    SetEvent(finish);
    owner.join();
    CloseHandle(made);
    CloseHandle(finish);
}

TEST_F(Messages, ThreadMessagesNeedAQueueAndArriveWithoutAWindow) {
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> workerId{0};
    MSG got{};
    std::thread worker([&] {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        // The id is stored before the event is set, so the test thread reads a valid id once its
        // wait returns.
        workerId = GetCurrentThreadId();
        SetEvent(ready);
        // The message goes into a local of the test, which is read only after the join.
        GetMessageA(&got, nullptr, 0, 0);
    });
    WaitForSingleObject(ready, INFINITE);
    EXPECT_TRUE(PostThreadMessageA(workerId, WM_APP + 7, 11, 22));
    worker.join();
    EXPECT_EQ(got.hwnd, nullptr);
    EXPECT_EQ(got.message, static_cast<UINT>(WM_APP + 7));
    EXPECT_EQ(got.wParam, 11u);
    EXPECT_EQ(got.lParam, 22);
    // The queue went with the thread.
    EXPECT_FALSE(PostThreadMessageA(workerId, WM_USER, 0, 0));
    CloseHandle(ready);
}

TEST_F(Messages, QueueRefusesPostsBeyondItsLimit) {
    HWND window = Make(nullptr);
    // The queue takes 10000 posts and refuses the next. Removing a single message below makes room
    // for one more.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(PostMessageA(window, WM_USER, i, 0)) << i;
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostMessageA(window, WM_USER, 0, 0));
}

class Sending : public WindowTest {};

TEST_F(Sending, FromAnotherThreadRunsOnTheOwnerAndReturnsItsResult) {
    Recorder recorder;
    HWND window = Make(&recorder);
    std::atomic<LRESULT> result{0};
    std::atomic<bool> inSend{false};
    // The reply mixes the argument with the id of the running thread: 21 * 2 plus the owner's id.
    // The sender can get that sum only if the handler ran on the owner and its result travelled
    // back.
    recorder.on = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER) {
            inSend = InSendMessage() != FALSE;
            return static_cast<LRESULT>(w * 2 + GetCurrentThreadId());
        }
        if (m == WM_USER + 1)
            PostQuitMessage(0);
        return std::nullopt;
    };
    std::thread sender([&] {
        result = SendMessageA(window, WM_USER, 21, 0);
        // The message that ends the loop is posted only after the send has returned, so the owner
        // cannot stop pumping while the sender still waits.
        PostMessageA(window, WM_USER + 1, 0, 0);
    });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    sender.join();
    EXPECT_EQ(result.load(), static_cast<LRESULT>(42 + GetCurrentThreadId()));
    EXPECT_TRUE(inSend.load());
    EXPECT_FALSE(InSendMessage());

    // Zero is also a result that a handler could return, so the error code is what shows the
    // failure.
    EXPECT_EQ(SendMessageA(kStale, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A message sent while the owner is between running its sent messages and going to sleep must
// still wake it. A third thread keeps the window table busy, which holds the owner in exactly
// that gap. A watchdog nudges the owner with a posted message when the sends stop moving, so a
// lost wake-up fails the test instead of hanging it.
TEST_F(Sending, EverySendWakesTheOwnersMessageWait) {
    Recorder recorder;
    HWND window = Make(&recorder);
    constexpr int kSends = 5000;
    std::atomic<int> handled{0};
    std::atomic<bool> done{false};
    std::atomic<int> nudges{0};
    HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    recorder.on = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER)
            return ++handled;
        if (m == WM_USER + 1)
            PostQuitMessage(0);
        return std::nullopt;
    };
    std::thread busy([&] {
        while (!done)
            IsWindow(window);
    });
    std::thread sender([&] {
        for (int i = 0; i < kSends; ++i)
            SendMessageA(window, WM_USER, 0, 0);
        // Setting done releases the busy thread, the event releases the watchdog, and the last
        // post ends the owner's loop. All three must happen, or one of the joins below would never
        // return.
        done = true;
        SetEvent(finished);
        PostMessageA(window, WM_USER + 1, 0, 0);
    });
    std::thread watchdog([&] {
        // A count is never negative, so starting at -1 means the first look cannot be taken for a
        // stall. It takes two looks in a row with the same count, about two seconds apart, to
        // cause a nudge.
        int last = -1;
        while (WaitForSingleObject(finished, 2000) == WAIT_TIMEOUT) {
            const int now = handled;
            if (now == last) {
                ++nudges;
                // WM_NULL asks for nothing itself, but its arrival wakes GetMessageA, which then
                // runs the waiting send.
                PostMessageA(window, WM_NULL, 0, 0);
            }
            last = now;
        }
    });
    MSG msg;
    // Sent messages run inside GetMessageA and are not returned by it, so only posted messages
    // reach DispatchMessageA.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    sender.join();
    busy.join();
    watchdog.join();
    CloseHandle(finished);
    EXPECT_EQ(handled.load(), kSends);
    EXPECT_EQ(nudges.load(), 0) << "the owner slept through a sent message";
}

TEST_F(Sending, SentMessagesRunBeforePostedOnesAndWakeAMessageWait) {
    Recorder recorder;
    HWND window = Make(&recorder);
    // Anything left over from creating the window would count as input and could end the wait
    // below too early.
    PumpPending();
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)); // the post is now seen
    recorder.Clear();
    std::thread sender([&] { SendMessageA(window, WM_USER + 2, 0, 0); });
    // Only the sent message's arrival ends this wait: the post was seen already.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    // The high word tells which kinds are in the queue now. The wait reported the send without
    // running it, so it is still pending here.
    EXPECT_EQ(GetQueueStatus(QS_SENDMESSAGE) >> 16, static_cast<DWORD>(QS_SENDMESSAGE));
    // One call does both jobs: it first runs the waiting send, which frees the sender, and then
    // returns the older post.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(recorder.Messages(), std::vector<UINT>{WM_USER + 2}); // ran during the peek
    sender.join();
}

TEST_F(Sending, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    Recorder mainRec;
    HWND mainWindow = Make(&mainRec);
    std::atomic<HWND> workerWindow{nullptr};
    std::atomic<LRESULT> workerGot{0};
    const DWORD mainThread = GetCurrentThreadId();
    std::atomic<DWORD> workerThread{0};
    std::atomic<DWORD> innerRanOn{0};

    // The main window's handler asks the worker's window, whose thread is itself blocked in
    // SendMessage to the main window, and must be served there.
    mainRec.on = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The worker sends WM_USER + 1 to this window, and this handler sends WM_USER + 2 back.
        // The worker answers 40 from inside its own blocked send, so it finally receives 41.
        if (m == WM_USER + 1)
            return SendMessageA(workerWindow, WM_USER + 2, 0, 0) + 1;
        if (m == WM_USER + 3)
            PostQuitMessage(0);
        return std::nullopt;
    };
    std::thread worker([&] {
        Recorder workerRec;
        workerRec.on = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_USER + 2) {
                innerRanOn = GetCurrentThreadId();
                return 40;
            }
            return std::nullopt;
        };
        HWND own = MakeWindow(&workerRec);
        workerThread = GetCurrentThreadId();
        // The handle must be stored before the send, because the main window's handler reads it
        // while answering.
        workerWindow = own;
        workerGot = SendMessageA(mainWindow, WM_USER + 1, 0, 0);
        PostMessageA(mainWindow, WM_USER + 3, 0, 0);
        DestroyWindow(own);
    });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    worker.join();
    EXPECT_EQ(workerGot.load(), 41);
    EXPECT_EQ(innerRanOn.load(), workerThread.load());
    EXPECT_NE(innerRanOn.load(), mainThread);
}

TEST_F(Sending, SenderGetsZeroWhenTheWindowGoesBeforeRunningIt) {
    struct Case {
        const char* name;
        bool destroy; // the owner destroys the window; else its thread just ends
    };
    // Both rounds leave a send unanswered, once by an explicit DestroyWindow and once by letting
    // the owning thread end with its window.
    for (const Case c : {Case{"window destroyed", true}, Case{"thread ends", false}}) {
        SCOPED_TRACE(c.name);
        HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::atomic<HWND> window{nullptr};
        Recorder recorder;
        // The handler would answer 1, so a 0 at the sender shows that it did not run.
        recorder.on = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            return m == WM_USER ? std::optional<LRESULT>(1) : std::nullopt;
        };
        std::thread owner([&] {
            window = MakeWindow(&recorder);
            SetEvent(made);
            // Wait until the message is there, then let the window go without running it.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE);
            if (c.destroy) {
                DestroyWindow(window);
                // Pumping after the destruction gives a leftover send the chance to run, which the
                // recorder would show.
                PumpPending();
            }
        });
        WaitForSingleObject(made, INFINITE);
        // This blocks until the owner lets the window go. The made event ensures that the handle
        // has been stored by then.
        EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
        owner.join();
        EXPECT_TRUE(recorder.Messages({WM_USER}).empty());
        CloseHandle(made);
    }
}

class Timers : public WindowTest {};

TEST_F(Timers, FireOnTheOwningThreadBehindPostedMessages) {
    Recorder recorder;
    HWND window = Make(&recorder);
    EXPECT_EQ(SetTimer(window, 7, 15, nullptr), 7u);
    Sleep(20); // the timer is due; a post comes first all the same
    PostMessageA(window, WM_USER, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, 7u);
    // At most one WM_TIMER waits per timer, however long it is left.
    Sleep(35);
    int timers = 0;
    // The 35 ms sleep spans two periods of 15 ms, yet only one message may be waiting.
    while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        ++timers;
    EXPECT_EQ(timers, 1);
    // A blocked GetMessage wakes for the next one.
    DWORD before = timeGetTime();
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    // The bound is well below the 15 ms period, so it shows that the call waited but does not
    // measure the period.
    EXPECT_GE(timeGetTime() - before, 5u);
    DispatchMessageA(&msg);
    // The earlier timer messages were taken from the queue without being dispatched, so only this
    // last one reached the window.
    EXPECT_EQ(recorder.Messages({WM_TIMER}), std::vector<UINT>{WM_TIMER});
    EXPECT_EQ(recorder.All().back().threadId, GetCurrentThreadId());

    EXPECT_TRUE(KillTimer(window, 7));
    EXPECT_FALSE(KillTimer(window, 7));
    Sleep(20);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Timers, ThreadTimersCallTheirProcedureThroughDispatch) {
    // A TIMERPROC is a plain function pointer, so the lambda cannot capture locals and reports
    // through statics.
    static std::atomic<int> calls{0};
    static std::atomic<UINT_PTR> calledId{0};
    TIMERPROC proc = [](HWND w, UINT m, UINT_PTR id, DWORD) {
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(m, static_cast<UINT>(WM_TIMER));
        calledId = id;
        ++calls;
    };
    // Statics outlive a single run of the test, so the count starts again from zero here.
    calls = 0;
    // Without a window the requested id is not used; the call picks one, and each timer gets its
    // own.
    UINT_PTR id = SetTimer(nullptr, 0, 10, proc);
    ASSERT_NE(id, 0u);
    UINT_PTR second = SetTimer(nullptr, 0, 10, proc);
    EXPECT_NE(second, id);
    // With the second timer gone, the next WM_TIMER can only come from the first.
    EXPECT_TRUE(KillTimer(nullptr, second));
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(proc));
    DispatchMessageA(&msg);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(calledId.load(), id);

    // A posted WM_TIMER whose lParam names no timer of the thread calls nothing.
    EXPECT_TRUE(KillTimer(nullptr, id));
    // The message still carries the id of the killed timer. Its lParam alone must not be enough to
    // get the procedure called.
    msg.lParam = reinterpret_cast<LPARAM>(proc);
    DispatchMessageA(&msg);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(Timers, WindowsOfOtherThreadsCannotGetTimers) {
    HWND window = Make(nullptr);
    // Starting at 1 means that the 0 checked below must have come from SetTimer.
    UINT_PTR id = 1;
    DWORD error = 0;
    std::thread([&] {
        id = SetTimer(window, 1, 10, nullptr);
        // The last error belongs to the calling thread, so it has to be read before this thread
        // ends.
        error = GetLastError();
    }).join();
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Destroying a window ends its timers.
    ASSERT_EQ(SetTimer(window, 2, 10, nullptr), 2u);
    DestroyWindow(window);
    Sleep(20);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

class MessageWait : public WindowTest {};

TEST_F(MessageWait, WakesForAPostFromAnotherThreadOrForAHandle) {
    HWND window = Make(nullptr);
    PumpPending();
    // The second argument makes this an auto-reset event, so a wait that it ends also resets it.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    const pid_t self = testsupport::CurrentThreadId();
    std::thread poster([&] {
        // Waiting until the test thread is blocked makes the post end a wait already in progress
        // instead of being found on entry.
        EXPECT_TRUE(testsupport::WaitUntilBlocked(self));
        PostMessageA(window, MM_WIM_DATA, 0, 0);
    });
    // Handles take the results from WAIT_OBJECT_0 upwards and messages take the one after them,
    // which is 1 for a single handle.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, MM_WIM_DATA);

    std::thread setter([&] {
        EXPECT_TRUE(testsupport::WaitUntilBlocked(self));
        SetEvent(event);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // consumed
    CloseHandle(event);
}

TEST_F(MessageWait, LooksOnlyForNewInputOfTheAskedKinds) {
    HWND window = Make(nullptr);
    PumpPending();
    MSG msg;
    struct Case {
        const char* name;
        bool peekFirst; // look at the queue after posting, before waiting
        DWORD wakeMask;
        DWORD flags;
        DWORD expected;
    };
    // A post counts as new until the queue has been looked at. After a peek the plain wait runs
    // into its 20 ms timeout, while MWMO_INPUTAVAILABLE also accepts input that was seen but is
    // still queued.
    const Case cases[] = {
        {"new post", false, QS_POSTMESSAGE, 0, WAIT_OBJECT_0},
        {"post already seen", true, QS_ALLINPUT, 0, WAIT_TIMEOUT},
        {"seen but still available", true, QS_ALLINPUT, MWMO_INPUTAVAILABLE, WAIT_OBJECT_0},
        {"other kind", false, QS_TIMER | QS_PAINT, 0, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostMessageA(window, WM_USER, 0, 0);
        if (c.peekFirst)
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 20, c.wakeMask, c.flags), c.expected);
        // The waits remove nothing, so the post has to be cleared before the next case.
        PumpPending();
    }
}

TEST_F(MessageWait, TimesOutAndRefusesBadHandles) {
    DWORD before = timeGetTime();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT),
              static_cast<DWORD>(WAIT_TIMEOUT));
    // One millisecond less than the timeout is accepted, because the clock counts whole
    // milliseconds.
    EXPECT_GE(timeGetTime() - before, 29u);
    HANDLE bad = reinterpret_cast<HANDLE>(0x7FFFFFF0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The message queue takes one place in the wait, so at most MAXIMUM_WAIT_OBJECTS - 1 handles
    // are allowed. The call must fail on the count, as bad is one handle and not an array.
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, &bad, FALSE, 0, QS_ALLINPUT),
              WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MessageWait, WakesForATimerWhenTheMaskAsksForIt) {
    HWND window = Make(nullptr);
    PumpPending();
    ASSERT_TRUE(SetTimer(window, 1, 15, nullptr));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_TIMER), WAIT_OBJECT_0);
    // The wait reports the due timer without taking its message, so the high word still shows it.
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_TIMER)), static_cast<WORD>(QS_TIMER));
    KillTimer(window, 1);
}

TEST_F(Messages, TranslateMessageTurnsKeysIntoCharactersAheadOfTheQueue) {
    Recorder recorder;
    HWND window = Make(&recorder);
    // This post is queued before any key is translated, so finding WM_CHAR in front of it proves
    // that characters go ahead.
    PostMessageA(window, WM_USER, 0, 0);
    MSG key{};
    key.hwnd = window;
    key.message = WM_KEYDOWN;
    key.wParam = 'Q';
    // With no Shift held, the key code 'Q' yields the character 'q'.
    EXPECT_TRUE(TranslateMessage(&key));
    key.wParam = 0x70; // F1 types nothing
    // The result says that the message was a key message, not that a character came of it, so F1
    // gives TRUE as well.
    EXPECT_TRUE(TranslateMessage(&key));
    key.message = WM_USER;
    EXPECT_FALSE(TranslateMessage(&key));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('q'));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    // Only the character and the post were queued, so F1 added nothing.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

} // namespace
