/*
 * Builds the windows of the window tests. A Recorder passed at creation travels as the creation
 * parameter into the window's user data, where RecordingProc finds it for each later message.
 * Every message reaching it there is logged before the recorder's own callback may answer it. The
 * fixture remembers the windows it made, detaches their recorders, destroys them and then drains
 * the queue.
 */
#include "WindowTestSupport.h"

#include "win32/Gdi.h"
#include "win32/Thread.h"

namespace wintest {

void Recorder::Add(const Seen& seen) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_seen.push_back(seen);
}

std::vector<Seen> Recorder::All() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_seen;
}

// Filters a copy taken by All(), so the lock, which is not recursive, is never taken twice.
std::vector<UINT> Recorder::Messages(const std::vector<UINT>& only) const {
    std::vector<UINT> messages;
    for (const Seen& seen : All()) {
        bool wanted = only.empty();
        for (UINT m : only)
            wanted = wanted || m == seen.message;
        if (wanted)
            messages.push_back(seen.message);
    }
    return messages;
}

void Recorder::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_seen.clear();
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (recorder) {
        recorder->Add(Seen{window, message, wParam, lParam, GetCurrentThreadId()});
        // The callback runs with no lock held, so it may itself read or clear the recorder.
        if (recorder->on) {
            std::optional<LRESULT> answer = recorder->on(window, message, wParam, lParam);
            if (answer)
                return *answer;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LPCSTR TestClass() {
    // The static initializer runs once, as registering the same class name again would fail.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "SonavelTestWindow";
        return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return "SonavelTestWindow";
}

HWND MakeWindow(Recorder* recorder, DWORD style, HWND parent, RECT rect, HMENU id) {
    return CreateWindowExA(0, TestClass(), "test", style, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, id, nullptr,
                           recorder);
}

void PumpPending() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A paint whose window has nothing left to update is dropped undelivered.
        if (msg.message == WM_PAINT && !GetUpdateRect(msg.hwnd, nullptr, FALSE))
            continue;
        DispatchMessageA(&msg);
        // PM_REMOVE leaves a WM_PAINT pending while an update region exists. Validating ends the
        // loop even when the callback answered without painting.
        if (msg.message == WM_PAINT)
            ValidateRect(msg.hwnd, nullptr);
    }
}

void WindowTest::TearDown() {
    // The test's recorders are gone by now: the windows die without them.
    for (HWND window : m_windows)
        if (IsWindow(window))
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    // Destroying a parent takes its children along, hence the second IsWindow check.
    for (HWND window : m_windows)
        if (IsWindow(window))
            DestroyWindow(window);
    PumpPending();
}

HWND WindowTest::Make(Recorder* recorder, DWORD style, HWND parent, RECT rect, HMENU id) {
    HWND window = MakeWindow(recorder, style, parent, rect, id);
    if (window)
        m_windows.push_back(window);
    return window;
}

} // namespace wintest
