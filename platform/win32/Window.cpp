// Windows: the tables, creation and destruction, the parent tree, the window's own data and
// the default procedure. Classes are in WindowClass.cpp, placement in WindowPlacement.cpp,
// painting in WindowPaint.cpp.
#include "win32/Window.h"

#include "win32/CallBoundary.h"
#include "win32/Gdi.h"
#include "win32/Resource.h"
#include "win32/Thread.h"
#include "win32/ThreadSafety.h"
#include "win32/WindowObject.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

void RemoveChildLocked(HWND parent, HWND child) REQUIRES(WindowLock()) {
    if (WindowObject* p = FindWindowLocked(parent))
        p->m_children.erase(std::remove(p->m_children.begin(), p->m_children.end(), child),
                            p->m_children.end());
}

// The window is gone: out of the tables, its queue purged. Both locks are taken here so that
// no post or send slips in between.
void BuryLocked(WindowObject& window) REQUIRES(WindowLock()) {
    SetUpdateLocked(window, RECT{0, 0, 0, 0}, false);
    window.m_state = WindowObject::State::Dead;
    RemoveChildLocked(window.m_parent, window.m_handle);
    for (auto& entry : WindowTablesLocked().windows) {
        WindowObject& other = *entry.second;
        if (other.m_owner == window.m_handle)
            other.m_owner = nullptr;
        if (other.m_parent == window.m_handle)
            other.m_parent = nullptr;
    }
    --window.m_class->windows;
    {
        platform::MutexLock guard(WaitLock());
        window.m_queue->PurgeWindowLocked(window.m_handle);
    }
    WindowTablesLocked().windows.erase(reinterpret_cast<uintptr_t>(window.m_handle));
}

void Bury(HWND handle) {
    platform::MutexLock guard(WindowLock());
    if (WindowObject* window = FindWindowLocked(handle))
        BuryLocked(*window);
}

// Destroys a window of the calling thread with its owned windows and children.
void DestroyTree(HWND handle) {
    std::vector<HWND> owned;
    {
        platform::MutexLock guard(WindowLock());
        WindowObject* window = FindWindowLocked(handle);
        if (!window || window->m_state != WindowObject::State::Alive)
            return;
        window->m_state = WindowObject::State::Destroying;
        for (auto& entry : WindowTablesLocked().windows)
            if (entry.second->m_owner == handle && entry.second->m_threadId == window->m_threadId)
                owned.push_back(entry.second->m_handle);
    }
    for (HWND o : owned)
        DestroyTree(o);
    CallWindowProcedure(handle, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        platform::MutexLock guard(WindowLock());
        if (WindowObject* window = FindWindowLocked(handle))
            children = window->m_children;
    }
    const DWORD self = GetCurrentThreadId();
    for (HWND child : children) {
        bool mine;
        {
            platform::MutexLock guard(WindowLock());
            WindowObject* c = FindWindowLocked(child);
            mine = c && c->m_threadId == self;
        }
        if (mine)
            DestroyTree(child);
    }
    CallWindowProcedure(handle, WM_NCDESTROY, 0, 0);
    Bury(handle);
}

} // namespace

WindowTables& WindowTablesLocked() {
    static auto* tables = new WindowTables; // never destroyed: threads may end during exit
    return *tables;
}

RECT ClientRectOf(const WindowObject& window) {
    return RECT{0, 0, window.m_rect.right - window.m_rect.left,
                window.m_rect.bottom - window.m_rect.top};
}

bool IsVisibleLocked(const WindowObject& window) {
    const WindowObject* w = &window;
    while (w) {
        if (!(w->m_style & WS_VISIBLE) || w->m_messageOnly)
            return false;
        w = w->m_parent ? FindWindowLocked(w->m_parent) : nullptr;
    }
    return true;
}

void SetUpdateLocked(WindowObject& window, const RECT& update, bool erase) {
    const bool was = !IsRectEmpty(&window.m_update);
    const bool now = !IsRectEmpty(&update);
    window.m_update = now ? update : RECT{0, 0, 0, 0};
    window.m_erase = now && erase;
    if (was == now)
        return;
    platform::MutexLock guard(WaitLock());
    window.m_queue->m_paintCount += now ? 1 : -1;
    if (now)
        window.m_queue->ArrivedLocked(QS_PAINT);
}

void InvalidateLocked(WindowObject& window, const RECT* rect, bool erase) {
    if (!IsVisibleLocked(window))
        return;
    RECT client = ClientRectOf(window);
    RECT area = client;
    if (rect && !IntersectRect(&area, rect, &client))
        return;
    if (IsRectEmpty(&area))
        return;
    RECT merged;
    UnionRect(&merged, &window.m_update, &area);
    SetUpdateLocked(window, merged, erase || window.m_erase);
}

void RefreshTreeLocked(WindowObject& window, bool shown) {
    if (shown)
        InvalidateLocked(window, nullptr, true);
    else
        SetUpdateLocked(window, RECT{0, 0, 0, 0}, false);
    for (HWND child : window.m_children)
        if (WindowObject* c = FindWindowLocked(child))
            RefreshTreeLocked(*c, shown);
}

platform::Mutex& WindowLock() {
    static auto* lock = new platform::Mutex;
    return *lock;
}

WindowObject* FindWindowLocked(HWND window) {
    auto& windows = WindowTablesLocked().windows;
    auto it = windows.find(reinterpret_cast<uintptr_t>(window));
    if (it == windows.end() || it->second->m_state == WindowObject::State::Dead)
        return nullptr;
    return it->second.get();
}

LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        platform::MutexLock guard(WindowLock());
        WindowObject* object = FindWindowLocked(window);
        if (!object)
            return 0;
        proc = object->m_proc;
    }
    return proc ? proc(window, message, wParam, lParam)
                : DefWindowProcA(window, message, wParam, lParam);
}

HWND FindPaintWindowLocked(const MessageQueue& queue, HWND filter) {
    for (auto& entry : WindowTablesLocked().windows) {
        const WindowObject& window = *entry.second;
        if (window.m_queue.get() == &queue && window.m_state == WindowObject::State::Alive &&
            !IsRectEmpty(&window.m_update) && (!filter || window.m_handle == filter))
            return window.m_handle;
    }
    return nullptr;
}

bool IsFilterWindowLocked(HWND window, DWORD threadId) {
    WindowObject* object = FindWindowLocked(window);
    return object && object->m_threadId == threadId;
}

void ReleaseThreadWindows(const std::shared_ptr<MessageQueue>& queue) {
    platform::MutexLock guard(WindowLock());
    std::vector<WindowObject*> mine;
    for (auto& entry : WindowTablesLocked().windows)
        if (entry.second->m_queue == queue)
            mine.push_back(entry.second.get());
    // Keep the objects alive while they are taken out of the table one by one.
    std::vector<std::shared_ptr<WindowObject>> keep;
    for (WindowObject* w : mine)
        keep.push_back(WindowTablesLocked().windows[reinterpret_cast<uintptr_t>(w->m_handle)]);
    for (WindowObject* w : mine)
        BuryLocked(*w);
}

} // namespace platform

using namespace platform;

extern "C" HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                int x, int y, int width, int height, HWND parent, HMENU menu,
                                HINSTANCE instance, LPVOID param) {
    return platform::Win32CallBoundary("CreateWindowExA", nullptr, [&]() -> HWND {
        if (!className) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        std::shared_ptr<MessageQueue> queue = CurrentQueue();
        HWND handle;
        {
            platform::MutexLock guard(WindowLock());
            std::shared_ptr<WindowClass> cls = FindClassLocked(className, instance);
            if (!cls) {
                SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
                return nullptr;
            }
            const bool messageOnly = parent == HWND_MESSAGE;
            WindowObject* parentWindow = nullptr;
            if (parent && !messageOnly) {
                parentWindow = FindWindowLocked(parent);
                if (!parentWindow) {
                    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                    return nullptr;
                }
            }
            const bool child = (style & WS_CHILD) != 0;
            if (child && !parentWindow && !messageOnly) {
                SetLastError(ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
            const bool overlapped = !child && !(style & WS_POPUP);
            if (x == CW_USEDEFAULT)
                x = y = 0;
            if (width == CW_USEDEFAULT) {
                width = overlapped ? 640 : 0;
                height = overlapped ? 480 : 0;
            }
            width = std::max(width, 0);
            height = std::max(height, 0);

            WindowTables& tables = WindowTablesLocked();
            handle = reinterpret_cast<HWND>(tables.nextWindow);
            tables.nextWindow += 4;
            auto window = std::make_shared<WindowObject>(handle, queue, cls);
            window->m_proc = cls->info.lpfnWndProc;
            window->m_messageOnly = messageOnly;
            window->m_style = style & ~static_cast<DWORD>(WS_VISIBLE); // shown after WM_CREATE
            window->m_exStyle = exStyle;
            window->m_instance = instance;
            window->m_rect = RECT{x, y, x + width, y + height};
            window->m_extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
            if (child && parentWindow) {
                window->m_parent = parent;
                window->m_id = reinterpret_cast<LONG_PTR>(menu);
                parentWindow->m_children.push_back(handle);
            } else if (!child) {
                window->m_owner = parentWindow ? parent : nullptr;
            }
            ++cls->windows;
            tables.windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(window));
        }

        CREATESTRUCTA create{
            param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
            windowName, className, exStyle};
        if (!CallWindowProcedure(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
            CallWindowProcedure(handle, WM_NCDESTROY, 0, 0);
            Bury(handle);
            return nullptr;
        }
        if (CallWindowProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
            DestroyWindow(handle);
            return nullptr;
        }
        if (!IsWindow(handle))
            return nullptr;
        CallWindowProcedure(handle, WM_SIZE, SIZE_RESTORED,
                            MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
        CallWindowProcedure(handle, WM_MOVE, 0,
                            MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        if (style & WS_VISIBLE)
            ShowWindow(handle, SW_SHOW);
        return IsWindow(handle) ? handle : nullptr;
    });
}

extern "C" BOOL DestroyWindow(HWND window) {
    return platform::Win32CallBoundary("DestroyWindow", FALSE, [&]() -> BOOL {
        {
            platform::MutexLock guard(WindowLock());
            WindowObject* object = FindWindowLocked(window);
            if (!object) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            if (object->m_threadId != GetCurrentThreadId()) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            if (object->m_state != WindowObject::State::Alive)
                return TRUE; // already on its way
        }
        DestroyTree(window);
        return TRUE;
    });
}

extern "C" BOOL IsWindow(HWND window) {
    platform::MutexLock guard(WindowLock());
    return FindWindowLocked(window) ? TRUE : FALSE;
}

extern "C" DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    DWORD thread =
        WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) { return w.m_threadId; });
    if (thread && processId)
        *processId = GetCurrentProcessId();
    return thread;
}

extern "C" HWND GetParent(HWND window) {
    return WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) -> HWND {
        if (w.m_parent)
            return w.m_parent;
        return (w.m_style & WS_POPUP) ? w.m_owner : nullptr;
    });
}

extern "C" HWND SetParent(HWND child, HWND newParent) {
    return platform::Win32CallBoundary("SetParent", nullptr, [&]() -> HWND {
        platform::MutexLock guard(WindowLock());
        WindowObject* window = FindWindowLocked(child);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        const bool messageOnly = newParent == HWND_MESSAGE;
        if (newParent && !messageOnly) {
            WindowObject* p = FindWindowLocked(newParent);
            if (!p) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            for (WindowObject* a = p; a; a = FindWindowLocked(a->m_parent)) {
                if (a == window) {
                    SetLastError(ERROR_INVALID_PARAMETER); // would be its own ancestor
                    return nullptr;
                }
            }
        }
        HWND previous = window->m_parent;
        RemoveChildLocked(previous, child);
        window->m_messageOnly = messageOnly;
        window->m_parent = messageOnly ? nullptr : newParent;
        if (WindowObject* p = FindWindowLocked(window->m_parent))
            p->m_children.push_back(child);
        if (!IsVisibleLocked(*window))
            RefreshTreeLocked(*window, false);
        SetLastError(0);
        return previous;
    });
}

extern "C" LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) -> LONG_PTR {
        switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w.m_proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w.m_instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w.m_parent ? w.m_parent : w.m_owner);
        case GWLP_ID:
            return w.m_id;
        case GWL_STYLE:
            return static_cast<LONG>(w.m_style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w.m_exStyle);
        case GWLP_USERDATA:
            return w.m_userData;
        }
        if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w.m_extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG_PTR value;
        std::memcpy(&value, &w.m_extra[index], sizeof(value));
        return value;
    });
}

extern "C" LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) -> LONG_PTR {
        LONG_PTR previous = 0;
        switch (index) {
        case GWLP_WNDPROC:
            if (!value) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            previous = reinterpret_cast<LONG_PTR>(w.m_proc);
            w.m_proc = reinterpret_cast<WNDPROC>(value);
            return previous;
        case GWLP_HINSTANCE:
            previous = reinterpret_cast<LONG_PTR>(w.m_instance);
            w.m_instance = reinterpret_cast<HINSTANCE>(value);
            return previous;
        case GWLP_HWNDPARENT:
            previous = reinterpret_cast<LONG_PTR>(w.m_owner);
            if (!(w.m_style & WS_CHILD))
                w.m_owner = reinterpret_cast<HWND>(value);
            return previous;
        case GWLP_ID:
            previous = w.m_id;
            w.m_id = value;
            return previous;
        case GWL_STYLE:
            previous = static_cast<LONG>(w.m_style);
            w.m_style = static_cast<DWORD>(value);
            return previous;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(w.m_exStyle);
            w.m_exStyle = static_cast<DWORD>(value);
            return previous;
        case GWLP_USERDATA:
            previous = w.m_userData;
            w.m_userData = value;
            return previous;
        }
        if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w.m_extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        std::memcpy(&previous, &w.m_extra[index], sizeof(previous));
        std::memcpy(&w.m_extra[index], &value, sizeof(value));
        return previous;
    });
}

extern "C" LONG GetWindowLongA(HWND window, int index) {
    if (index < 0)
        return static_cast<LONG>(GetWindowLongPtrA(window, index));
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) -> LONG {
        if (static_cast<size_t>(index) + sizeof(LONG) > w.m_extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG value;
        std::memcpy(&value, &w.m_extra[index], sizeof(value));
        return value;
    });
}

extern "C" LONG SetWindowLongA(HWND window, int index, LONG value) {
    if (index < 0)
        return static_cast<LONG>(SetWindowLongPtrA(window, index, value));
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) -> LONG {
        if (static_cast<size_t>(index) + sizeof(LONG) > w.m_extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG previous;
        std::memcpy(&previous, &w.m_extra[index], sizeof(previous));
        std::memcpy(&w.m_extra[index], &value, sizeof(value));
        return previous;
    });
}

extern "C" int GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    if (!text || maxCount <= 0)
        return 0;
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        return static_cast<int>(
            SendMessageA(window, WM_GETTEXT, maxCount, reinterpret_cast<LPARAM>(text)));
    // Another thread's window: its text is read without a message.
    *text = '\0';
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        int n = std::min<int>(static_cast<int>(w.m_text.size()), maxCount - 1);
        std::memcpy(text, w.m_text.data(), n);
        text[n] = '\0';
        return n;
    });
}

extern "C" int GetWindowTextLengthA(HWND window) {
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
    return WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) {
        return static_cast<int>(w.m_text.size());
    });
}

extern "C" BOOL SetWindowTextA(HWND window, LPCSTR text) {
    return platform::Win32CallBoundary("SetWindowTextA", FALSE, [&]() -> BOOL {
        if (!IsWindow(window)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
    });
}

extern "C" int GetDlgCtrlID(HWND window) {
    return WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) {
        return (w.m_style & WS_CHILD) ? static_cast<int>(w.m_id) : 0;
    });
}

extern "C" HWND GetDlgItem(HWND dialog, int id) {
    return WithWindow(dialog, [&](WindowObject& w) REQUIRES(WindowLock()) -> HWND {
        for (HWND child : w.m_children) {
            WindowObject* c = FindWindowLocked(child);
            if (c && static_cast<int>(c->m_id) == id)
                return child;
        }
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    });
}

extern "C" BOOL EnableWindow(HWND window, BOOL enable) {
    int change = WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        const bool wasDisabled = (w.m_style & WS_DISABLED) != 0;
        if (wasDisabled == !enable)
            return wasDisabled ? 1 : 0;
        if (enable)
            w.m_style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w.m_style |= WS_DISABLED;
        return (wasDisabled ? 1 : 0) | 2;
    });
    if (change & 2)
        SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return (change & 1) ? TRUE : FALSE;
}

extern "C" BOOL IsWindowEnabled(HWND window) {
    return WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) {
        return (w.m_style & WS_DISABLED) ? FALSE : TRUE;
    });
}

extern "C" LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName))
            WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
                w.m_text = create->lpszName;
                return true;
            });
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint))
            EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = nullptr;
        RECT client{};
        WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
            brush = w.m_class->info.hbrBackground;
            client = ClientRectOf(w);
            return true;
        });
        if (!brush)
            return 0;
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_SETTEXT:
        return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
            w.m_text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
            return TRUE;
        });
    case WM_GETTEXT: {
        auto* text = reinterpret_cast<LPSTR>(lParam);
        if (!text || wParam == 0)
            return 0;
        return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) -> LRESULT {
            size_t n = std::min(w.m_text.size(), static_cast<size_t>(wParam) - 1);
            std::memcpy(text, w.m_text.data(), n);
            text[n] = '\0';
            return static_cast<LRESULT>(n);
        });
    }
    case WM_GETTEXTLENGTH:
        return WithWindow(window, [](WindowObject& w) REQUIRES(WindowLock()) {
            return static_cast<LRESULT>(w.m_text.size());
        });
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos)
            return 0;
        if (!(pos->flags & SWP_NOMOVE))
            SendMessageA(window, WM_MOVE, 0,
                         MAKELPARAM(static_cast<WORD>(pos->x), static_cast<WORD>(pos->y)));
        if (!(pos->flags & SWP_NOSIZE))
            SendMessageA(window, WM_SIZE, SIZE_RESTORED,
                         MAKELPARAM(static_cast<WORD>(pos->cx), static_cast<WORD>(pos->cy)));
        return 0;
    }
    }
    return 0;
}

extern "C" LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}
