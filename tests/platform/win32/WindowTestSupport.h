// Test windows that record what their procedure is given, and the hygiene every window test
// needs: the thread's queue is emptied and the test's windows destroyed when a test ends.
#pragma once

#include "win32/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <ostream>

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace wintest {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD threadId;
};

// Handed to CreateWindowEx as the creation parameter; the procedure keeps it in GWLP_USERDATA.
// `on` may answer a message (a value) or leave it to DefWindowProc (nullopt).
class Recorder {
public:
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> on;

    void Add(const Seen& seen);
    std::vector<Seen> All() const;
    // The messages seen, in order, leaving out those not in `only` (all when empty).
    std::vector<UINT> Messages(const std::vector<UINT>& only = {}) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<Seen> m_seen; // guarded by m_lock
};

// The class of the test windows ("SonavelTestWindow", registered once, white background).
LPCSTR TestClass();
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

HWND MakeWindow(Recorder* recorder, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr,
                RECT rect = RECT{0, 0, 100, 80}, HMENU id = nullptr);

// Dispatches what is waiting in the calling thread's queue (WM_QUIT is taken out too).
void PumpPending();

// Empties the thread's queue and destroys the windows the test made on this thread.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override;
    HWND Make(Recorder* recorder, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr,
              RECT rect = RECT{0, 0, 100, 80}, HMENU id = nullptr);

private:
    std::vector<HWND> m_windows;
};

} // namespace wintest
