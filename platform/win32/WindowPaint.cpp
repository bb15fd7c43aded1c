// Painting: update regions, the paint cycle and window device contexts.
#include "win32/Window.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/Gdi.h"
#include "win32/ThreadSafety.h"
#include "win32/WindowObject.h"

#include <cstring>

using namespace platform;

namespace {

std::shared_ptr<Surface> SurfaceForPaint(HWND handle) {
    return WithWindow(handle, [](WindowObject& w) REQUIRES(WindowLock()) {
        RECT client = ClientRectOf(w);
        w.m_surface->Resize(client.right, client.bottom);
        return w.m_surface;
    });
}

} // namespace

extern "C" BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    return platform::Win32CallBoundary("InvalidateRect", FALSE, [&]() -> BOOL {
        platform::MutexLock guard(WindowLock());
        if (!window) {
            for (auto& entry : WindowTablesLocked().windows)
                if (entry.second->m_state == WindowObject::State::Alive)
                    InvalidateLocked(*entry.second, nullptr, true);
            return TRUE;
        }
        WindowObject* object = FindWindowLocked(window);
        if (!object) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        InvalidateLocked(*object, rect, erase != FALSE);
        return TRUE;
    });
}

extern "C" BOOL ValidateRect(HWND window, const RECT* rect) {
    if (!window)
        return InvalidateRect(nullptr, nullptr, TRUE);
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        // The update region is one rectangle: it goes when the validated area covers it.
        RECT covered;
        if (!rect ||
            (IntersectRect(&covered, rect, &w.m_update) && EqualRect(&covered, &w.m_update)))
            SetUpdateLocked(w, RECT{0, 0, 0, 0}, false);
        return TRUE;
    });
}

extern "C" BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
    RECT update{};
    bool needsErase = false;
    bool known = WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        update = w.m_update;
        needsErase = w.m_erase;
        return true;
    });
    if (!known)
        return FALSE;
    if (rect)
        *rect = update;
    if (erase && needsErase && !IsRectEmpty(&update)) {
        std::shared_ptr<Surface> surface = SurfaceForPaint(window);
        if (surface) {
            HDC dc = CreateDCForSurface(surface, update, window);
            if (SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0))
                WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) {
                    w.m_erase = false;
                    return true;
                });
            FreeDC(dc);
        }
    }
    return IsRectEmpty(&update) ? FALSE : TRUE;
}

extern "C" BOOL UpdateWindow(HWND window) {
    return platform::Win32CallBoundary("UpdateWindow", FALSE, [&]() -> BOOL {
        int state = WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) {
            return IsRectEmpty(&w.m_update) ? 1 : 2;
        });
        if (!state)
            return FALSE;
        if (state == 2)
            SendMessageA(window, WM_PAINT, 0, 0);
        return TRUE;
    });
}

extern "C" HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    return platform::Win32CallBoundary("BeginPaint", nullptr, [&]() -> HDC {
        if (!paint) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        RECT area{};
        bool erase = false;
        std::shared_ptr<Surface> surface =
            WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
                area = w.m_update;
                erase = w.m_erase;
                SetUpdateLocked(w, RECT{0, 0, 0, 0}, false);
                RECT client = ClientRectOf(w);
                w.m_surface->Resize(client.right, client.bottom);
                return w.m_surface;
            });
        if (!surface)
            return nullptr;
        std::memset(paint, 0, sizeof(*paint));
        paint->hdc = CreateDCForSurface(surface, area, window);
        paint->rcPaint = area;
        if (erase)
            paint->fErase =
                SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE
                                                                                             : TRUE;
        return paint->hdc;
    });
}

extern "C" BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint || WindowOfDC(paint->hdc) != window)
        return FALSE;
    FreeDC(paint->hdc);
    return TRUE;
}

extern "C" HDC GetDC(HWND window) {
    return platform::Win32CallBoundary("GetDC", nullptr, [&]() -> HDC {
        if (!window)
            return CreateDCForSurface(std::make_shared<Surface>(0, 0), RECT{0, 0, 0, 0}, nullptr);
        std::shared_ptr<Surface> surface = SurfaceForPaint(window);
        if (!surface)
            return nullptr;
        return CreateDCForSurface(surface, RECT{0, 0, surface->Width(), surface->Height()}, window);
    });
}

extern "C" int ReleaseDC(HWND window, HDC dc) {
    if (WindowOfDC(dc) != window)
        return 0;
    return FreeDC(dc) ? 1 : 0;
}
