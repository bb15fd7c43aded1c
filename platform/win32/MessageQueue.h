// The message queue of one thread, used by the window and message code only. It is a kernel
// object so that a thread can wait for its queue together with handles (WaitForObjects); only
// the owning thread ever waits on it.
#pragma once

#include "win32/Handle.h"
#include "win32/Window.h"

#include <chrono>
#include <deque>
#include <memory>

namespace platform {

// A message sent from another thread; signalled once the owner has run it.
class SentMessage final : public KernelObject {
public:
    SentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : m_window(window), m_message(message), m_wParam(wParam), m_lParam(lParam) {}
    bool IsWaitable() const override { return true; }
    bool IsSignaledLocked() const override REQUIRES(WaitLock()) { return m_done; }
    // Records the result and wakes the sender.
    void ReplyLocked(LRESULT result) REQUIRES(WaitLock());

    const HWND m_window;
    const UINT m_message;
    const WPARAM m_wParam;
    const LPARAM m_lParam;
    bool m_done GUARDED_BY(WaitLock()) = false;
    LRESULT m_result GUARDED_BY(WaitLock()) = 0;
};

struct Timer {
    HWND window;
    UINT_PTR id;
    TIMERPROC proc;
    DWORD elapse;
    std::chrono::steady_clock::time_point due;
    bool pending; // due and not yet retrieved: its WM_TIMER is waiting
};

class MessageQueue final : public KernelObject {
public:
    enum class WaitMode {
        SentOnly, // a SendMessage waiting for its reply: woken by incoming sent messages
        Changes,  // GetMessage, WaitMessage: woken by anything that arrives after m_waitSerial
        NewInput, // MsgWaitForMultipleObjects: woken by the kinds in m_wakeMask
    };
    static constexpr size_t kPostLimit = 10000;

    explicit MessageQueue(DWORD threadId) : m_threadId(threadId) {}
    bool IsWaitable() const override { return true; }
    bool IsSignaledLocked() const override REQUIRES(WaitLock());

    // The remaining members are called with WaitLock() held.
    // Notes arrival of something of the kinds in `bits` and wakes the owner.
    void ArrivedLocked(DWORD bits) REQUIRES(WaitLock());
    // Appends a posted message. Returns 0, ERROR_NOT_ENOUGH_QUOTA when kPostLimit messages are
    // waiting, or ERROR_INVALID_HANDLE when the thread has ended.
    DWORD PostLocked(const MSG& msg) REQUIRES(WaitLock());
    // QS_ bits of what the queue holds now.
    DWORD AvailableBitsLocked() const REQUIRES(WaitLock());
    // Marks due timers pending; returns the milliseconds until the next one is due (INFINITE
    // for none).
    DWORD MatureTimersLocked() REQUIRES(WaitLock());
    // Drops the window's posted messages and timers and answers its sent messages with 0.
    void PurgeWindowLocked(HWND window) REQUIRES(WaitLock());
    // The thread is ending: everything waiting is dropped, senders get 0.
    void ShutDownLocked() REQUIRES(WaitLock());

    const DWORD m_threadId;
    std::deque<MSG> m_posted GUARDED_BY(WaitLock());
    std::deque<std::shared_ptr<SentMessage>> m_sent GUARDED_BY(WaitLock());
    std::deque<Timer> m_timers GUARDED_BY(WaitLock());
    bool m_quit GUARDED_BY(WaitLock()) = false;
    int m_quitCode GUARDED_BY(WaitLock()) = 0;
    // Windows of the thread with an update region.
    int m_paintCount GUARDED_BY(WaitLock()) = 0;
    // Kinds arrived since the thread last looked at the queue.
    DWORD m_changedBits GUARDED_BY(WaitLock()) = 0;
    // Counts arrivals.
    uint64_t m_serial GUARDED_BY(WaitLock()) = 0;
    bool m_dead GUARDED_BY(WaitLock()) = false;
    UINT_PTR m_nextThreadTimerId GUARDED_BY(WaitLock()) = 0x7FF0;
    WaitMode m_waitMode GUARDED_BY(WaitLock()) = WaitMode::Changes;
    uint64_t m_waitSerial GUARDED_BY(WaitLock()) = 0;
    DWORD m_wakeMask GUARDED_BY(WaitLock()) = 0;
    bool m_inputAvailable GUARDED_BY(WaitLock()) = false;
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentQueue();
// The queue of a thread, or null when it has none. Takes WaitLock().
std::shared_ptr<MessageQueue> FindQueue(DWORD threadId);

} // namespace platform
