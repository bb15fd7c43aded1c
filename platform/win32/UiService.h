// Message boxes and modal dialogs. The platform shows neither itself: it hands them to the UI
// service that the host installs (a test installs its own to see and answer them). Until one is
// installed, the headless service answers at once:
//   a message box prints "[MessageBox] TEXT" as one line on standard error and is answered as
//   if Enter were pressed: its default button, so IDOK for MB_OK and MB_OKCANCEL;
//   a dialog prints "[Dialog] TITLE | TEXT | TEXT ..." (its item texts in order, empty ones
//   left out) as one line on standard error and ends with IDOK.
// All texts handed to a service are UTF-8.
#pragma once

#include "win32/Window.h"

#include <functional>
#include <string>
#include <vector>

// Buttons.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
// Icons.
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
// Default button.
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
// Modality and other options.
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

// Answers (also the ids of the standard dialog buttons).
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

extern "C" {
// Shows a box through the UI service and returns its answer (an ID value). The texts are in the
// ANSI code page; a null caption is "Error". The call returns when the box is closed.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
}
#define MessageBox MessageBoxA

namespace platform {

// One control of a dialog as its template describes it.
struct DialogItem {
    int id = 0;            // the control id (-1 for a static text without one)
    std::string className; // "BUTTON", "STATIC", "EDIT", ... or a registered class name
    std::string text;      // UTF-8
    DWORD style = 0;       // WS_ and control styles, e.g. BS_DEFPUSHBUTTON
    RECT rect{};           // position and size in dialog units
};

// A modal dialog to be shown; the control framework fills it from the dialog resource.
struct DialogRequest {
    int resourceId = 0;
    std::string title; // UTF-8
    DWORD style = 0;
    HWND owner = nullptr; // null for none
    std::vector<DialogItem> items;
};

// Called on the thread that shows the box or dialog; the call stands for the whole time it is
// open. A service that keeps it open while the thread's work goes on runs the thread's messages
// meanwhile (RunModalLoopUntil).
class IUiService {
public:
    virtual ~IUiService() = default;
    // Returns the answer, one of the ID values the box type allows.
    virtual int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                               UINT type) = 0;
    // Returns the dialog's result (what EndDialog would pass, e.g. IDOK or IDCANCEL).
    virtual INT_PTR ShowDialog(const DialogRequest& request) = 0;
};

// Installs a service (null: the headless one again); returns the one installed before. The
// service must outlive its installation.
IUiService* SetUiService(IUiService* service);
// The service in use, never null.
IUiService* GetUiService();
// The headless service.
IUiService* HeadlessUiService();

// What a box answers when its default button is pressed.
int DefaultMessageBoxAnswer(UINT type);

// A modal loop: dispatches the calling thread's messages until done() is true (checked before
// each wait, after each message and at least every 10 ms). Returns true then; returns false when
// WM_QUIT arrived first, which is posted again for the outer loop (PostQuitMessage).
bool RunModalLoopUntil(const std::function<bool()>& done);

} // namespace platform
