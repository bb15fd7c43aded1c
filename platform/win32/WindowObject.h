// Windows and window classes as the window and message code keep them.
//
// Lock order: WindowLock() before WaitLock(). Neither is held while a window procedure runs.
#pragma once

#include "win32/Errors.h"
#include "win32/MessageQueue.h"
#include "win32/Surface.h"
#include "win32/ThreadSafety.h"
#include "win32/Window.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Guards the window and class tables and every mutable field of WindowObject and WindowClass.
platform::Mutex& WindowLock();

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    std::string menuName;
    WNDCLASSEXA info{}; // lpszClassName and lpszMenuName point into the strings above
    int windows GUARDED_BY(WindowLock()) = 0;
};

class WindowObject {
public:
    WindowObject(HWND handle, std::shared_ptr<MessageQueue> queue, std::shared_ptr<WindowClass> cls)
        : m_handle(handle), m_threadId(queue->m_threadId), m_queue(std::move(queue)),
          m_class(std::move(cls)) {}

    enum class State { Alive, Destroying, Dead };

    const HWND m_handle;
    const DWORD m_threadId;
    const std::shared_ptr<MessageQueue> m_queue;
    const std::shared_ptr<WindowClass> m_class;
    const std::shared_ptr<Surface> m_surface = std::make_shared<Surface>(0, 0);
    State m_state GUARDED_BY(WindowLock()) = State::Alive;
    WNDPROC m_proc GUARDED_BY(WindowLock()) = nullptr;
    HWND m_parent GUARDED_BY(WindowLock()) = nullptr; // WS_CHILD windows
    HWND m_owner GUARDED_BY(WindowLock()) = nullptr;  // other windows
    bool m_messageOnly GUARDED_BY(WindowLock()) = false;
    std::vector<HWND> m_children GUARDED_BY(WindowLock());
    DWORD m_style GUARDED_BY(WindowLock()) = 0;
    DWORD m_exStyle GUARDED_BY(WindowLock()) = 0;
    LONG_PTR m_id GUARDED_BY(WindowLock()) = 0;
    LONG_PTR m_userData GUARDED_BY(WindowLock()) = 0;
    HINSTANCE m_instance GUARDED_BY(WindowLock()) = nullptr;
    // Parent's client coordinates, or screen coordinates.
    RECT m_rect GUARDED_BY(WindowLock()){};
    std::string m_text GUARDED_BY(WindowLock());
    std::vector<BYTE> m_extra GUARDED_BY(WindowLock());
    // Bounding box of the update region; empty when valid.
    RECT m_update GUARDED_BY(WindowLock()){};
    bool m_erase GUARDED_BY(WindowLock()) = false;
};

// With WindowLock() held: the window while it lives (also while it is being destroyed).
WindowObject* FindWindowLocked(HWND window) REQUIRES(WindowLock());
// Calls the window's current procedure on the calling thread; 0 for a window that is gone.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// With WindowLock() and WaitLock() held: a window of `queue`'s thread that needs painting and
// matches the filter (null for any), or null.
HWND FindPaintWindowLocked(const MessageQueue& queue, HWND filter)
    REQUIRES(WindowLock(), WaitLock());
// With WindowLock() held: whether the window may be used as a message filter by the thread.
bool IsFilterWindowLocked(HWND window, DWORD threadId) REQUIRES(WindowLock());
// The thread is ending: its windows are gone without messages. Takes both locks.
void ReleaseThreadWindows(const std::shared_ptr<MessageQueue>& queue);

// Window handles grow by 4 from here and are never reused, so a stale handle never names a
// later window.
struct WindowTables {
    uintptr_t nextWindow GUARDED_BY(WindowLock()) = 0x20000;
    ATOM nextAtom GUARDED_BY(WindowLock()) = 0xC000;
    // In creation order.
    std::map<uintptr_t, std::shared_ptr<WindowObject>> windows GUARDED_BY(WindowLock());
    std::vector<std::shared_ptr<WindowClass>> classes GUARDED_BY(WindowLock());
};

// With WindowLock() held: the tables of windows and classes.
WindowTables& WindowTablesLocked() REQUIRES(WindowLock());

// With WindowLock() held: the class a window of `instance` would get for `name` (a class name or
// an atom): the instance's own, else a global one; null when there is none.
std::shared_ptr<WindowClass> FindClassLocked(LPCSTR name, HINSTANCE instance)
    REQUIRES(WindowLock());

// The window's client area, from (0, 0).
RECT ClientRectOf(const WindowObject& window) REQUIRES(WindowLock());
// With WindowLock() held: whether the window and all its parents are shown.
bool IsVisibleLocked(const WindowObject& window) REQUIRES(WindowLock());
// With WindowLock() held: sets the update region, keeping the owning queue's count of windows
// to paint. Takes WaitLock().
void SetUpdateLocked(WindowObject& window, const RECT& update, bool erase)
    REQUIRES(WindowLock()) EXCLUDES(WaitLock());
// With WindowLock() held: adds `rect` (null for all) of the client area to the update region of
// a visible window.
void InvalidateLocked(WindowObject& window, const RECT* rect, bool erase) REQUIRES(WindowLock());
// With WindowLock() held. Shown: the window and its visible descendants need painting; hidden:
// none of them does.
void RefreshTreeLocked(WindowObject& window, bool shown) REQUIRES(WindowLock());

// Runs `use` on the live window with WindowLock() held (`use` says so: REQUIRES(WindowLock()));
// for a window that is gone, sets ERROR_INVALID_WINDOW_HANDLE and returns a value-initialised
// result.
template <class F>
auto WithWindow(HWND handle, F use) -> decltype(use(std::declval<WindowObject&>())) {
    platform::MutexLock guard(WindowLock());
    WindowObject* window = FindWindowLocked(handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return decltype(use(*window))();
    }
    return use(*window);
}

} // namespace platform
