// The host's own hidden windows (a page's, the bridge's): one window class per kind, registered
// the first time a window of it is made, and the owner object a window's procedure serves.
// Page thread only: a window belongs to the thread that made it.
#pragma once

#include "win32/Window.h"

#include <functional>

namespace host {

enum class HostWindowFailure { None, Register, Create };

// Registers `className` with `procedure` unless the process already has the class (it is then
// used as it stands), and makes a hidden, frameless window of it with `title`; `owner` reaches
// the procedure through HostWindowOwner. Null when a step fails: *failure says which, and
// GetLastError() holds the cause.
HWND CreateHostWindow(const char* className, WNDPROC procedure, const char* title, int width,
                      int height, void* owner, HostWindowFailure* failure);

// For the procedure of a window made by CreateHostWindow: the owner given there, or null before
// WM_NCCREATE and from WM_NCDESTROY on (the window no longer calls into its owner).
void* HostWindowOwner(HWND window, UINT message, LPARAM lParam);

// Hands the thread's messages to `dispatch` until WM_QUIT, whose code goes to *quitCode (true),
// or until GetMessage fails (false).
bool DispatchUntilQuit(const std::function<void(const MSG&)>& dispatch, int* quitCode);

} // namespace host
