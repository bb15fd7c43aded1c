// Window placement: rectangles, coordinates, moving, sizing, showing and hiding.
#include "win32/Window.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/ThreadSafety.h"
#include "win32/WindowObject.h"

#include <algorithm>

using namespace platform;

namespace {

POINT ScreenOriginLocked(const WindowObject& window) REQUIRES(WindowLock()) {
    POINT origin{window.m_rect.left, window.m_rect.top};
    for (WindowObject* parent = FindWindowLocked(window.m_parent); parent;
         parent = FindWindowLocked(parent->m_parent)) {
        origin.x += parent->m_rect.left;
        origin.y += parent->m_rect.top;
    }
    return origin;
}

} // namespace

extern "C" BOOL GetClientRect(HWND window, LPRECT rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        *rect = ClientRectOf(w);
        return TRUE;
    });
}

extern "C" BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        POINT origin = ScreenOriginLocked(w);
        *rect = RECT{origin.x, origin.y, origin.x + (w.m_rect.right - w.m_rect.left),
                     origin.y + (w.m_rect.bottom - w.m_rect.top)};
        return TRUE;
    });
}

extern "C" BOOL ClientToScreen(HWND window, LPPOINT point) {
    if (!point)
        return FALSE;
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        POINT origin = ScreenOriginLocked(w);
        point->x += origin.x;
        point->y += origin.y;
        return TRUE;
    });
}

extern "C" BOOL ScreenToClient(HWND window, LPPOINT point) {
    if (!point)
        return FALSE;
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        POINT origin = ScreenOriginLocked(w);
        point->x -= origin.x;
        point->y -= origin.y;
        return TRUE;
    });
}

extern "C" BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                             UINT flags) {
    return platform::Win32CallBoundary("SetWindowPos", FALSE, [&]() -> BOOL {
        WINDOWPOS pos{window, insertAfter, x, y, cx, cy, flags};
        BOOL known = WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
            if (flags & SWP_NOMOVE) {
                pos.x = w.m_rect.left;
                pos.y = w.m_rect.top;
            }
            if (flags & SWP_NOSIZE) {
                pos.cx = w.m_rect.right - w.m_rect.left;
                pos.cy = w.m_rect.bottom - w.m_rect.top;
            }
            return TRUE;
        });
        if (!known)
            return FALSE;
        if (!(flags & SWP_NOSENDCHANGING))
            SendMessageA(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        pos.cx = std::max(pos.cx, 0);
        pos.cy = std::max(pos.cy, 0);
        known = WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
            const RECT old = w.m_rect;
            const RECT now{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
            const bool moved = now.left != old.left || now.top != old.top;
            const bool sized = (now.right - now.left) != (old.right - old.left) ||
                               (now.bottom - now.top) != (old.bottom - old.top);
            const bool wasVisible = IsVisibleLocked(w);
            w.m_rect = now;
            if (pos.flags & SWP_SHOWWINDOW)
                w.m_style |= WS_VISIBLE;
            if (pos.flags & SWP_HIDEWINDOW)
                w.m_style &= ~static_cast<DWORD>(WS_VISIBLE);
            const bool visible = IsVisibleLocked(w);
            if (visible != wasVisible) {
                RefreshTreeLocked(w, visible);
            } else if (visible && sized && !(pos.flags & SWP_NOREDRAW)) {
                const LONG oldW = old.right - old.left, oldH = old.bottom - old.top;
                const LONG newW = now.right - now.left, newH = now.bottom - now.top;
                if (w.m_class->info.style & (CS_HREDRAW | CS_VREDRAW)) {
                    InvalidateLocked(w, nullptr, true);
                } else {
                    RECT right{oldW, 0, newW, newH};
                    RECT bottom{0, oldH, newW, newH};
                    InvalidateLocked(w, &right, true);
                    InvalidateLocked(w, &bottom, true);
                }
            }
            // What the window gets told: only what changed.
            if (!moved)
                pos.flags |= SWP_NOMOVE;
            if (!sized)
                pos.flags |= SWP_NOSIZE;
            return TRUE;
        });
        if (!known)
            return FALSE;
        SendMessageA(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
        return TRUE;
    });
}

extern "C" BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return platform::Win32CallBoundary("MoveWindow", FALSE, [&]() -> BOOL {
        return SetWindowPos(window, nullptr, x, y, width, height,
                            SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
    });
}

extern "C" BOOL ShowWindow(HWND window, int command) {
    return platform::Win32CallBoundary("ShowWindow", FALSE, [&]() -> BOOL {
        int state = WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) {
            return (w.m_style & WS_VISIBLE) ? 2 : 1;
        });
        if (!state)
            return FALSE;
        const bool wasVisible = state == 2;
        const bool show = command != SW_HIDE;
        if (show == wasVisible)
            return wasVisible ? TRUE : FALSE;
        SendMessageA(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                         (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        return wasVisible ? TRUE : FALSE;
    });
}

extern "C" BOOL IsWindowVisible(HWND window) {
    platform::MutexLock guard(WindowLock());
    WindowObject* object = FindWindowLocked(window);
    return object && IsVisibleLocked(*object) ? TRUE : FALSE;
}
