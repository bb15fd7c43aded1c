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
    bool IsSignaledLocked() const override { return m_done; }
    // Records the result and wakes the sender.
    void ReplyLocked(LRESULT result);

    const HWND m_window;
    const UINT m_message;
    const WPARAM m_wParam;
    const LPARAM m_lParam;
    // guarded by WaitLock()
    bool m_done = false;
    LRESULT m_result = 0;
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
    bool IsSignaledLocked() const override;

    // The remaining members are called with WaitLock() held.
    // Notes arrival of something of the kinds in `bits` and wakes the owner.
    void ArrivedLocked(DWORD bits);
    // Appends a posted message. Returns 0, ERROR_NOT_ENOUGH_QUOTA when kPostLimit messages are
    // waiting, or ERROR_INVALID_HANDLE when the thread has ended.
    DWORD PostLocked(const MSG& msg);
    // QS_ bits of what the queue holds now.
    DWORD AvailableBitsLocked() const;
    // Marks due timers pending; returns the milliseconds until the next one is due (INFINITE
    // for none).
    DWORD MatureTimersLocked();
    // Drops the window's posted messages and timers and answers its sent messages with 0.
    void PurgeWindowLocked(HWND window);
    // The thread is ending: everything waiting is dropped, senders get 0.
    void ShutDownLocked();

    const DWORD m_threadId;
    // guarded by WaitLock()
    std::deque<MSG> m_posted;
    std::deque<std::shared_ptr<SentMessage>> m_sent;
    std::deque<Timer> m_timers;
    bool m_quit = false;
    int m_quitCode = 0;
    int m_paintCount = 0;    // windows of the thread with an update region
    DWORD m_changedBits = 0; // kinds arrived since the thread last looked at the queue
    uint64_t m_serial = 0;   // counts arrivals
    bool m_dead = false;
    UINT_PTR m_nextThreadTimerId = 0x7FF0;
    WaitMode m_waitMode = WaitMode::Changes;
    uint64_t m_waitSerial = 0;
    DWORD m_wakeMask = 0;
    bool m_inputAvailable = false;
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentQueue();
// The queue of a thread, or null when it has none. Takes WaitLock().
std::shared_ptr<MessageQueue> FindQueue(DWORD threadId);

} // namespace platform
