#include "HostWindow.h"

#include "win32/Module.h"

namespace host {

HWND CreateHostWindow(const char* className, WNDPROC procedure, const char* title, int width,
                      int height, void* owner, HostWindowFailure* failure) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    WNDCLASSA existing;
    if (!GetClassInfoA(instance, className, &existing) && !RegisterClassA(&windowClass)) {
        *failure = HostWindowFailure::Register;
        return nullptr;
    }
    HWND window = CreateWindowExA(0, className, title, WS_OVERLAPPED, 0, 0, width, height, nullptr,
                                  nullptr, instance, owner);
    *failure = window ? HostWindowFailure::None : HostWindowFailure::Create;
    return window;
}

void* HostWindowOwner(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    void* owner = reinterpret_cast<void*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        return nullptr;
    }
    return owner;
}

bool DispatchUntilQuit(const std::function<void(const MSG&)>& dispatch, int* quitCode) {
    MSG msg;
    for (;;) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            *quitCode = static_cast<int>(msg.wParam);
            return true;
        }
        if (got == -1)
            return false;
        dispatch(msg);
    }
}

} // namespace host
