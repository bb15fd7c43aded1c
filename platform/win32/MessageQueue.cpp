#include "win32/MessageQueue.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/Sync.h"
#include "win32/Thread.h"
#include "win32/ThreadSafety.h"
#include "win32/Time.h"
#include "win32/WindowObject.h"

#include <algorithm>
#include <unordered_map>

namespace platform {

using Clock = std::chrono::steady_clock;

void SentMessage::ReplyLocked(LRESULT result) {
    if (m_done)
        return;
    m_done = true;
    m_result = result;
    NotifyWaitersLocked();
}

bool MessageQueue::IsSignaledLocked() const {
    switch (m_waitMode) {
    case WaitMode::SentOnly:
        return !m_sent.empty();
    case WaitMode::Changes:
        return m_serial != m_waitSerial;
    case WaitMode::NewInput: {
        DWORD bits = m_changedBits;
        if (m_inputAvailable)
            bits |= AvailableBitsLocked();
        return (bits & m_wakeMask) != 0;
    }
    }
    return false;
}

void MessageQueue::ArrivedLocked(DWORD bits) {
    m_changedBits |= bits;
    ++m_serial;
    NotifyWaitersLocked();
}

DWORD MessageQueue::PostLocked(const MSG& msg) {
    if (m_dead)
        return ERROR_INVALID_HANDLE;
    if (m_posted.size() >= kPostLimit)
        return ERROR_NOT_ENOUGH_QUOTA;
    m_posted.push_back(msg);
    ArrivedLocked(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    return 0;
}

DWORD MessageQueue::AvailableBitsLocked() const {
    DWORD bits = 0;
    if (!m_posted.empty() || m_quit)
        bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!m_sent.empty())
        bits |= QS_SENDMESSAGE;
    if (m_paintCount > 0)
        bits |= QS_PAINT;
    for (const Timer& timer : m_timers)
        if (timer.pending)
            bits |= QS_TIMER;
    return bits;
}

DWORD MessageQueue::MatureTimersLocked() {
    const Clock::time_point now = Clock::now();
    DWORD next = INFINITE;
    bool matured = false;
    for (Timer& timer : m_timers) {
        if (timer.pending)
            continue;
        if (timer.due <= now) {
            timer.pending = true;
            matured = true;
            continue;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now).count();
        next = std::min<DWORD>(next, static_cast<DWORD>(wait + 1));
    }
    if (matured)
        ArrivedLocked(QS_TIMER);
    return next;
}

void MessageQueue::PurgeWindowLocked(HWND window) {
    m_posted.erase(std::remove_if(m_posted.begin(), m_posted.end(),
                                  [&](const MSG& m) { return m.hwnd == window; }),
                   m_posted.end());
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [&](const Timer& t) { return t.window == window; }),
                   m_timers.end());
    for (auto it = m_sent.begin(); it != m_sent.end();) {
        if ((*it)->m_window == window) {
            (*it)->ReplyLocked(0);
            it = m_sent.erase(it);
        } else {
            ++it;
        }
    }
}

void MessageQueue::ShutDownLocked() {
    m_dead = true;
    m_posted.clear();
    m_timers.clear();
    m_quit = false;
    for (auto& sent : m_sent)
        sent->ReplyLocked(0);
    m_sent.clear();
}

namespace {

// Queues by thread.
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& Queues() REQUIRES(WaitLock()) {
    static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;
    return *queues;
}

// Owns the thread's queue; when the thread ends, its windows and its queue go.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder() {
        if (!queue)
            return;
        ReleaseThreadWindows(queue);
        platform::MutexLock guard(WaitLock());
        queue->ShutDownLocked();
        auto it = Queues().find(queue->m_threadId);
        if (it != Queues().end() && it->second == queue)
            Queues().erase(it);
    }
};

thread_local QueueHolder t_queue;
thread_local bool t_inSendMessage = false;

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

struct Filter {
    HWND window;
    UINT min;
    UINT max;
    DWORD kinds; // QS_ bits of the kinds looked at
};

bool Matches(const Filter& filter, HWND window, UINT message) {
    if (filter.window == kThreadMessagesOnly) {
        if (window)
            return false;
    } else if (filter.window && window != filter.window) {
        return false;
    }
    return (filter.min == 0 && filter.max == 0) || (message >= filter.min && message <= filter.max);
}

// Checks the filter window; false (with the error set) when it is not a window of the thread.
bool MakeFilter(HWND window, UINT min, UINT max, UINT removeMsg, Filter* filter) {
    if (window && window != kThreadMessagesOnly) {
        platform::MutexLock guard(WindowLock());
        if (!IsFilterWindowLocked(window, GetCurrentThreadId())) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
    }
    DWORD kinds = removeMsg >> 16;
    if (kinds == 0)
        kinds = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
    if (kinds & QS_POSTMESSAGE)
        kinds |= QS_ALLPOSTMESSAGE;
    *filter = Filter{window, min, max, kinds};
    return true;
}

MSG MakeMsg(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    return msg;
}

// Runs every message other threads have sent to the thread's windows, in order.
void RunSentMessages(MessageQueue& queue) {
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            platform::MutexLock guard(WaitLock());
            if (queue.m_sent.empty())
                return;
            sent = std::move(queue.m_sent.front());
            queue.m_sent.pop_front();
        }
        const bool outer = t_inSendMessage;
        t_inSendMessage = true;
        LRESULT result =
            CallWindowProcedure(sent->m_window, sent->m_message, sent->m_wParam, sent->m_lParam);
        t_inSendMessage = outer;
        platform::MutexLock guard(WaitLock());
        sent->ReplyLocked(result);
    }
}

// Finds the first message the filter takes among the posted messages, the quit request, the
// paint requests and the matured timers; when none is found, *seen is the queue's arrival count.
bool FindMessageLocked(MessageQueue& queue, const Filter& filter, bool remove, MSG* msg,
                       uint64_t* seen) REQUIRES(WindowLock(), WaitLock()) {
    queue.MatureTimersLocked();
    queue.m_changedBits = 0;

    if (filter.kinds & QS_ALLPOSTMESSAGE) {
        for (auto it = queue.m_posted.begin(); it != queue.m_posted.end(); ++it) {
            if (Matches(filter, it->hwnd, it->message)) {
                *msg = *it;
                if (remove)
                    queue.m_posted.erase(it);
                return true;
            }
        }
        if (queue.m_quit) {
            *msg = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue.m_quitCode), 0);
            if (remove)
                queue.m_quit = false;
            return true;
        }
    }
    if ((filter.kinds & QS_PAINT) && queue.m_paintCount > 0 &&
        filter.window != kThreadMessagesOnly) {
        HWND window = FindPaintWindowLocked(queue, filter.window);
        if (window && Matches(filter, window, WM_PAINT)) {
            *msg = MakeMsg(window, WM_PAINT, 0, 0);
            return true;
        }
    }
    if (filter.kinds & QS_TIMER) {
        for (Timer& timer : queue.m_timers) {
            if (timer.pending && Matches(filter, timer.window, WM_TIMER)) {
                *msg =
                    MakeMsg(timer.window, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc));
                if (remove) {
                    timer.pending = false;
                    timer.due = Clock::now() + std::chrono::milliseconds(timer.elapse);
                }
                return true;
            }
        }
    }
    *seen = queue.m_serial;
    return false;
}

// One look at the queue: runs sent messages, then finds the first message the filter takes.
// When none is found, *seen is the queue's arrival count at the time of the look.
bool PeekCore(MessageQueue& queue, const Filter& filter, bool remove, MSG* msg, uint64_t* seen) {
    const bool takesSent = (filter.kinds & QS_SENDMESSAGE) != 0;
    for (;;) {
        if (takesSent)
            RunSentMessages(queue);
        platform::MutexLock windows(WindowLock());
        platform::MutexLock wait(WaitLock());
        // A message sent since the run above is counted in m_serial and m_changedBits already:
        // looking now would let the caller sleep through it.
        if (!takesSent || queue.m_sent.empty())
            return FindMessageLocked(queue, filter, remove, msg, seen);
    }
}

// The wait of MsgWaitForMultipleObjects(Ex).
DWORD MsgWait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, DWORD wakeMask,
              bool inputAvailable) {
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count + 1);
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<KernelObject> object = ReferenceHandle(handles[i]);
        if (!object || !object->IsWaitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    std::shared_ptr<MessageQueue> queue = CurrentQueue();
    objects.push_back(queue);

    const bool infinite = milliseconds == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        DWORD timeout;
        {
            platform::MutexLock guard(WaitLock());
            timeout = queue->MatureTimersLocked();
            queue->m_waitMode = MessageQueue::WaitMode::NewInput;
            queue->m_wakeMask = wakeMask;
            queue->m_inputAvailable = inputAvailable;
        }
        if (!infinite) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            timeout = std::min<DWORD>(timeout, left > 0 ? static_cast<DWORD>(left) : 0);
        }
        DWORD result = WaitForObjects(objects, waitAll, timeout);
        if (result != WAIT_TIMEOUT)
            return waitAll ? WAIT_OBJECT_0 : result;
        if (!infinite && Clock::now() >= deadline)
            return WAIT_TIMEOUT;
    }
}

} // namespace

std::shared_ptr<MessageQueue> CurrentQueue() {
    if (!t_queue.queue) {
        auto queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
        platform::MutexLock guard(WaitLock());
        Queues()[queue->m_threadId] = queue;
        t_queue.queue = std::move(queue);
    }
    return t_queue.queue;
}

std::shared_ptr<MessageQueue> FindQueue(DWORD threadId) {
    platform::MutexLock guard(WaitLock());
    auto it = Queues().find(threadId);
    return it == Queues().end() ? nullptr : it->second;
}

} // namespace platform

using namespace platform;

extern "C" BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::Win32CallBoundary("PostMessageA", FALSE, [&]() -> BOOL {
        if (!window)
            return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
        platform::MutexLock windows(WindowLock());
        WindowObject* target = FindWindowLocked(window);
        if (!target) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        platform::MutexLock wait(WaitLock());
        DWORD error = target->m_queue->PostLocked(MakeMsg(window, message, wParam, lParam));
        if (error) {
            SetLastError(error == ERROR_INVALID_HANDLE ? ERROR_INVALID_WINDOW_HANDLE : error);
            return FALSE;
        }
        return TRUE;
    });
}

extern "C" BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::Win32CallBoundary("PostThreadMessageA", FALSE, [&]() -> BOOL {
        std::shared_ptr<MessageQueue> queue =
            threadId == GetCurrentThreadId() ? CurrentQueue() : FindQueue(threadId);
        if (!queue) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        platform::MutexLock guard(WaitLock());
        DWORD error = queue->PostLocked(MakeMsg(nullptr, message, wParam, lParam));
        if (error) {
            SetLastError(error == ERROR_INVALID_HANDLE ? ERROR_INVALID_THREAD_ID : error);
            return FALSE;
        }
        return TRUE;
    });
}

extern "C" LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return platform::Win32CallBoundary("SendMessageA", LRESULT{0}, [&]() -> LRESULT {
        std::shared_ptr<MessageQueue> target;
        {
            platform::MutexLock guard(WindowLock());
            WindowObject* object = FindWindowLocked(window);
            if (!object) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            target = object->m_queue;
        }
        if (target->m_threadId == GetCurrentThreadId())
            return CallWindowProcedure(window, message, wParam, lParam);

        std::shared_ptr<MessageQueue> self = CurrentQueue();
        auto sent = std::make_shared<SentMessage>(window, message, wParam, lParam);
        {
            // Under the window lock, so that a destruction either comes first or purges this.
            platform::MutexLock windows(WindowLock());
            if (!FindWindowLocked(window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            platform::MutexLock wait(WaitLock());
            if (target->m_dead)
                return 0;
            target->m_sent.push_back(sent);
            target->ArrivedLocked(QS_SENDMESSAGE);
        }
        const std::vector<std::shared_ptr<KernelObject>> objects{sent, self};
        for (;;) {
            {
                platform::MutexLock guard(WaitLock());
                if (sent->m_done)
                    return sent->m_result;
                self->m_waitMode = MessageQueue::WaitMode::SentOnly;
            }
            WaitForObjects(objects, false, INFINITE);
            RunSentMessages(*self);
        }
    });
}

extern "C" BOOL InSendMessage(void) {
    return t_inSendMessage ? TRUE : FALSE;
}

extern "C" BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    return platform::Win32CallBoundary("GetMessageA", BOOL{-1}, [&]() -> BOOL {
        if (!msg) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        Filter filter;
        if (!MakeFilter(window, filterMin, filterMax, PM_REMOVE, &filter))
            return -1;
        std::shared_ptr<MessageQueue> queue = CurrentQueue();
        const std::vector<std::shared_ptr<KernelObject>> objects{queue};
        for (;;) {
            uint64_t seen = 0;
            if (PeekCore(*queue, filter, true, msg, &seen))
                return msg->message == WM_QUIT ? 0 : 1;
            if (window && window != kThreadMessagesOnly) {
                platform::MutexLock guard(WindowLock());
                if (!IsFilterWindowLocked(window, queue->m_threadId)) {
                    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                    return -1;
                }
            }
            DWORD timeout;
            {
                platform::MutexLock guard(WaitLock());
                queue->m_waitMode = MessageQueue::WaitMode::Changes;
                queue->m_waitSerial = seen;
                timeout = queue->MatureTimersLocked();
            }
            WaitForObjects(objects, false, timeout);
        }
    });
}

extern "C" BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
                             UINT removeMsg) {
    return platform::Win32CallBoundary("PeekMessageA", FALSE, [&]() -> BOOL {
        if (!msg) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Filter filter;
        if (!MakeFilter(window, filterMin, filterMax, removeMsg, &filter))
            return FALSE;
        uint64_t seen = 0;
        return PeekCore(*CurrentQueue(), filter, (removeMsg & PM_REMOVE) != 0, msg, &seen) ? TRUE
                                                                                           : FALSE;
    });
}

extern "C" BOOL TranslateMessage(const MSG* msg) {
    if (!msg)
        return FALSE;
    const UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP)
        return FALSE;
    if (m == WM_KEYUP || m == WM_SYSKEYUP)
        return TRUE;
    const WPARAM key = msg->wParam;
    WPARAM character = 0;
    if (key >= 'A' && key <= 'Z')
        character = key - 'A' + 'a';
    else if ((key >= '0' && key <= '9') || key == VK_SPACE || key == VK_BACK || key == VK_TAB ||
             key == VK_RETURN || key == VK_ESCAPE)
        character = key;
    if (character) {
        std::shared_ptr<MessageQueue> queue = CurrentQueue();
        platform::MutexLock guard(WaitLock());
        queue->m_posted.push_front(
            MakeMsg(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, character, msg->lParam));
        queue->ArrivedLocked(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    }
    return TRUE;
}

extern "C" LRESULT DispatchMessageA(const MSG* msg) {
    return platform::Win32CallBoundary("DispatchMessageA", LRESULT{0}, [&]() -> LRESULT {
        if (!msg) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (msg->message == WM_TIMER && msg->lParam) {
            // Only a callback that a timer of this thread names is called: lParam of a posted
            // message is not trusted as a function address.
            auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
            std::shared_ptr<MessageQueue> queue = CurrentQueue();
            bool known = false;
            {
                platform::MutexLock guard(WaitLock());
                for (const Timer& timer : queue->m_timers)
                    known = known || (timer.window == msg->hwnd && timer.id == msg->wParam &&
                                      timer.proc == proc);
            }
            if (known)
                proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
            return 0;
        }
        if (!msg->hwnd)
            return 0;
        {
            platform::MutexLock guard(WindowLock());
            WindowObject* window = FindWindowLocked(msg->hwnd);
            if (!window) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            if (window->m_threadId != GetCurrentThreadId()) {
                SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
                return 0;
            }
        }
        return CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    });
}

extern "C" void PostQuitMessage(int exitCode) {
    std::shared_ptr<MessageQueue> queue = CurrentQueue();
    platform::MutexLock guard(WaitLock());
    queue->m_quit = true;
    queue->m_quitCode = exitCode;
    queue->ArrivedLocked(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

extern "C" DWORD GetQueueStatus(UINT flags) {
    std::shared_ptr<MessageQueue> queue = CurrentQueue();
    platform::MutexLock guard(WaitLock());
    queue->MatureTimersLocked();
    const DWORD changed = queue->m_changedBits & flags;
    const DWORD now = queue->AvailableBitsLocked() & flags;
    queue->m_changedBits &= ~flags;
    return static_cast<DWORD>(MAKELONG(changed, now));
}

extern "C" BOOL WaitMessage(void) {
    return platform::Win32CallBoundary("WaitMessage", FALSE, [&]() -> BOOL {
        return MsgWait(0, nullptr, false, INFINITE, QS_ALLINPUT, false) == WAIT_FAILED ? FALSE
                                                                                       : TRUE;
    });
}

extern "C" DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                           DWORD milliseconds, DWORD wakeMask) {
    return platform::Win32CallBoundary("MsgWaitForMultipleObjects", WAIT_FAILED, [&]() -> DWORD {
        return MsgWait(count, handles, waitAll != FALSE, milliseconds, wakeMask, false);
    });
}

extern "C" DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                             DWORD wakeMask, DWORD flags) {
    return platform::Win32CallBoundary("MsgWaitForMultipleObjectsEx", WAIT_FAILED, [&]() -> DWORD {
        return MsgWait(count, handles, (flags & MWMO_WAITALL) != 0, milliseconds, wakeMask,
                       (flags & MWMO_INPUTAVAILABLE) != 0);
    });
}

extern "C" UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    return platform::Win32CallBoundary("SetTimer", UINT_PTR{0}, [&]() -> UINT_PTR {
        std::shared_ptr<MessageQueue> queue = CurrentQueue();
        if (window) {
            platform::MutexLock guard(WindowLock());
            WindowObject* object = FindWindowLocked(window);
            if (!object) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            if (object->m_threadId != queue->m_threadId) {
                SetLastError(ERROR_ACCESS_DENIED);
                return 0;
            }
        }
        elapse = std::min<UINT>(std::max<UINT>(elapse, USER_TIMER_MINIMUM), USER_TIMER_MAXIMUM);
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(elapse);

        platform::MutexLock guard(WaitLock());
        auto existing =
            std::find_if(queue->m_timers.begin(), queue->m_timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
        if (!window && existing == queue->m_timers.end()) {
            // A thread timer with a new id.
            auto used = [&](UINT_PTR candidate) REQUIRES(WaitLock()) {
                for (const Timer& t : queue->m_timers)
                    if (!t.window && t.id == candidate)
                        return true;
                return false;
            };
            do {
                id = ++queue->m_nextThreadTimerId;
            } while (id == 0 || used(id));
        }
        if (existing != queue->m_timers.end())
            *existing = Timer{window, id, proc, elapse, due, false};
        else
            queue->m_timers.push_back(Timer{window, id, proc, elapse, due, false});
        if (!window)
            return id;
        return id != 0 ? id : 1;
    });
}

extern "C" BOOL KillTimer(HWND window, UINT_PTR id) {
    return platform::Win32CallBoundary("KillTimer", FALSE, [&]() -> BOOL {
        std::shared_ptr<MessageQueue> queue;
        if (window) {
            platform::MutexLock guard(WindowLock());
            WindowObject* object = FindWindowLocked(window);
            if (!object) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            queue = object->m_queue;
        } else {
            queue = CurrentQueue();
        }
        platform::MutexLock guard(WaitLock());
        auto it = std::find_if(queue->m_timers.begin(), queue->m_timers.end(),
                               [&](const Timer& t) { return t.window == window && t.id == id; });
        if (it == queue->m_timers.end())
            return FALSE;
        queue->m_timers.erase(it);
        return TRUE;
    });
}
