// Window classes: registration and what a class says.
#include "win32/Window.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/Resource.h"
#include "win32/ThreadSafety.h"
#include "win32/WindowObject.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace platform {

namespace {

// True for a value that fits in 16 bits, so a null name counts as an atom too. Callers need this
// answer before they read the name as a string.
bool IsAtomName(LPCSTR name) {
    return IS_INTRESOURCE(name);
}

// The atom case has to come first, because an atom is a small number in a pointer's clothing and
// strcasecmp would read memory at that address.
bool SameName(const WindowClass& cls, LPCSTR name) {
    if (IsAtomName(name))
        return cls.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    return strcasecmp(cls.name.c_str(), name) == 0;
}

} // namespace

// A class of the given instance ends the search at once, while a global one is only remembered,
// since an exact match may still come later in the list.
std::shared_ptr<WindowClass> FindClassLocked(LPCSTR name, HINSTANCE instance) {
    std::shared_ptr<WindowClass> global;
    for (auto& cls : WindowTablesLocked().classes) {
        if (!SameName(*cls, name))
            continue;
        if (cls->info.hInstance == instance)
            return cls;
        if (cls->info.style & CS_GLOBALCLASS)
            global = cls;
    }
    return global;
}

} // namespace platform

using namespace platform;

extern "C" ATOM RegisterClassExA(const WNDCLASSEXA* wndClass) {
    return platform::Win32CallBoundary("RegisterClassExA", ATOM{0}, [&]() -> ATOM {
        if (!wndClass || wndClass->cbSize != sizeof(WNDCLASSEXA) || !wndClass->lpfnWndProc ||
            !wndClass->lpszClassName || IsAtomName(wndClass->lpszClassName) ||
            !*wndClass->lpszClassName || wndClass->cbWndExtra < 0 || wndClass->cbClsExtra < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        platform::MutexLock guard(WindowLock());
        WindowTables& tables = WindowTablesLocked();
        for (auto& cls : tables.classes) {
            if (SameName(*cls, wndClass->lpszClassName) &&
                (cls->info.hInstance == wndClass->hInstance ||
                 ((cls->info.style | wndClass->style) & CS_GLOBALCLASS))) {
                SetLastError(ERROR_CLASS_ALREADY_EXISTS);
                return 0;
            }
        }
        auto cls = std::make_shared<WindowClass>();
        cls->atom = tables.nextAtom++;
        cls->name = wndClass->lpszClassName;
        if (wndClass->lpszMenuName && !IS_INTRESOURCE(wndClass->lpszMenuName))
            cls->menuName = wndClass->lpszMenuName;
        cls->info = *wndClass;
        cls->info.lpszClassName = cls->name.c_str();
        if (!IS_INTRESOURCE(wndClass->lpszMenuName))
            cls->info.lpszMenuName = wndClass->lpszMenuName ? cls->menuName.c_str() : nullptr;
        tables.classes.push_back(cls);
        return cls->atom;
    });
}

extern "C" ATOM RegisterClassA(const WNDCLASSA* wndClass) {
    return platform::Win32CallBoundary("RegisterClassA", ATOM{0}, [&]() -> ATOM {
        if (!wndClass) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        WNDCLASSEXA ex{};
        ex.cbSize = sizeof(ex);
        ex.style = wndClass->style;
        ex.lpfnWndProc = wndClass->lpfnWndProc;
        ex.cbClsExtra = wndClass->cbClsExtra;
        ex.cbWndExtra = wndClass->cbWndExtra;
        ex.hInstance = wndClass->hInstance;
        ex.hIcon = wndClass->hIcon;
        ex.hCursor = wndClass->hCursor;
        ex.hbrBackground = wndClass->hbrBackground;
        ex.lpszMenuName = wndClass->lpszMenuName;
        ex.lpszClassName = wndClass->lpszClassName;
        return RegisterClassExA(&ex);
    });
}

extern "C" BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    return platform::Win32CallBoundary("UnregisterClassA", FALSE, [&]() -> BOOL {
        if (!className) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return FALSE;
        }
        platform::MutexLock guard(WindowLock());
        auto& classes = WindowTablesLocked().classes;
        for (auto it = classes.begin(); it != classes.end(); ++it) {
            if (!SameName(**it, className) || (*it)->info.hInstance != instance)
                continue;
            if ((*it)->windows > 0) {
                SetLastError(ERROR_CLASS_HAS_WINDOWS);
                return FALSE;
            }
            classes.erase(it);
            return TRUE;
        }
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    });
}

extern "C" BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEXA wndClass) {
    return platform::Win32CallBoundary("GetClassInfoExA", FALSE, [&]() -> BOOL {
        if (!className || !wndClass) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        platform::MutexLock guard(WindowLock());
        std::shared_ptr<WindowClass> cls = FindClassLocked(className, instance);
        if (!cls) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return FALSE;
        }
        *wndClass = cls->info;
        wndClass->lpszClassName = className;
        return cls->atom;
    });
}

extern "C" BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wndClass) {
    return platform::Win32CallBoundary("GetClassInfoA", FALSE, [&]() -> BOOL {
        WNDCLASSEXA ex{};
        if (!wndClass) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        BOOL found = GetClassInfoExA(instance, className, &ex);
        if (!found)
            return FALSE;
        wndClass->style = ex.style;
        wndClass->lpfnWndProc = ex.lpfnWndProc;
        wndClass->cbClsExtra = ex.cbClsExtra;
        wndClass->cbWndExtra = ex.cbWndExtra;
        wndClass->hInstance = ex.hInstance;
        wndClass->hIcon = ex.hIcon;
        wndClass->hCursor = ex.hCursor;
        wndClass->hbrBackground = ex.hbrBackground;
        wndClass->lpszMenuName = ex.lpszMenuName;
        wndClass->lpszClassName = ex.lpszClassName;
        return found;
    });
}

extern "C" int GetClassNameA(HWND window, LPSTR className, int maxCount) {
    if (!className || maxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithWindow(window, [&](WindowObject& w) REQUIRES(WindowLock()) {
        const std::string& name = w.m_class->name;
        // Leaves room for the terminator, which memcpy does not add: "Button" with maxCount 4
        // gives "But" and returns 3.
        int n = std::min<int>(static_cast<int>(name.size()), maxCount - 1);
        std::memcpy(className, name.data(), n);
        className[n] = '\0';
        return n;
    });
}
