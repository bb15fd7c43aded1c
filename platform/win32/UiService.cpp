/*
 * Routes message boxes and dialogs to a replaceable service held in one atomic pointer, where null
 * stands for the built-in one that prints a line and answers at once. MessageBoxA converts its
 * texts to UTF-8 and asks whichever service is current. The modal loop is independent of that
 * pointer and pumps the calling thread's messages.
 */
#include "win32/UiService.h"

#include "win32/CodePage.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

void WriteLine(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

class HeadlessService final : public IUiService {
public:
    int ShowMessageBox(HWND, const std::string& text, const std::string&, UINT type) override {
        WriteLine("[MessageBox] " + text);
        return DefaultMessageBoxAnswer(type);
    }
    INT_PTR ShowDialog(const DialogRequest& request) override {
        std::string line = "[Dialog] " + request.title;
        for (const DialogItem& item : request.items)
            if (!item.text.empty())
                line += " | " + item.text;
        WriteLine(line);
        return IDOK;
    }
};

HeadlessService g_headless;
std::atomic<IUiService*> g_service{nullptr};

} // namespace

IUiService* HeadlessUiService() {
    return &g_headless;
}

// The exchange is atomic, so of two racing callers each gets the service it replaced. The result
// can be passed back later to restore the earlier one.
IUiService* SetUiService(IUiService* service) {
    IUiService* previous = g_service.exchange(service);
    return previous ? previous : &g_headless;
}

IUiService* GetUiService() {
    IUiService* service = g_service.load();
    return service ? service : &g_headless;
}

int DefaultMessageBoxAnswer(UINT type) {
    // The row is the box type and the column the default button; 0 marks a button the box does not
    // have.
    static const int kButtons[][3] = {
        {IDOK, 0, 0},                       // MB_OK
        {IDOK, IDCANCEL, 0},                // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},       // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},            // MB_YESNOCANCEL
        {IDYES, IDNO, 0},                   // MB_YESNO
        {IDRETRY, IDCANCEL, 0},             // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, // MB_CANCELTRYCONTINUE
    };
    const UINT kind = type & MB_TYPEMASK;
    if (kind >= sizeof(kButtons) / sizeof(kButtons[0]))
        return IDOK;
    // MB_YESNO with MB_DEFBUTTON2 (0x100) gives button 1, hence IDNO. With MB_DEFBUTTON3 it hits a
    // 0 and falls back to the first button, IDYES.
    const UINT button = (type & MB_DEFMASK) >> 8;
    if (button < 3 && kButtons[kind][button] != 0)
        return kButtons[kind][button];
    return kButtons[kind][0];
}

bool RunModalLoopUntil(const std::function<bool()>& done) {
    MSG msg;
    for (;;) {
        if (done())
            return true;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            // Checked per message, so messages queued behind the one that finished the loop stay
            // for the outer loop.
            if (done())
                return true;
        }
        // MWMO_INPUTAVAILABLE makes the wait return for input that was already seen but is still
        // queued.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

} // namespace platform

extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace platform;
    return GetUiService()->ShowMessageBox(owner, AnsiToUtf8(text ? text : ""),
                                          AnsiToUtf8(caption ? caption : "Error"), type);
}
