/*
 * Checks the Win32 window functions from class registration through creation, messages, geometry
 * and destruction to painting. Tests make windows with the shared helpers and attach a Recorder,
 * which keeps the messages that arrive and may answer them through its `on` hook; an empty
 * optional from the hook leaves the message to the usual handling. Most tests then act on the
 * window and compare the recorded messages, filtered by type, with the expected order. Windows
 * belong to the thread that creates them, so the tests that use a second thread join it before
 * looking at the results.
 */
#include "WindowTestSupport.h"

#include "win32/Gdi.h"
#include "win32/Sync.h"
#include "win32/Thread.h"

#include <gtest/gtest.h>

#include <thread>

using namespace wintest;

namespace {

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// The structure keeps the name pointer as given, so the string has to live until registration.
// Null and empty names pass through unchanged, which the test of bad registrations relies on.
WNDCLASSA PlainClass(LPCSTR name, HINSTANCE instance = nullptr, UINT style = 0) {
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    return wc;
}

class WindowClass : public WindowTest {};

TEST_F(WindowClass, RegistrationFindsByNameAndInstanceAndRefusesWhileWindowsLive) {
    // The instance values here name no loaded module; they only serve as distinct keys for the
    // lookup.
    HINSTANCE module = reinterpret_cast<HINSTANCE>(0x5000);
    WNDCLASSA wc = PlainClass("Sonavel.Lifecycle", module);
    // Tells the two classes of the same name apart: 16 extra bytes here, 0 in the other module's
    // class.
    wc.cbWndExtra = 16;
    ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    // Another module may register a class of its own under the same name.
    WNDCLASSA other = PlainClass("SONAVEL.LIFECYCLE", reinterpret_cast<HINSTANCE>(0x6000));
    ATOM otherAtom = RegisterClassA(&other);
    EXPECT_NE(otherAtom, 0);

    WNDCLASSA info{};
    // The lookup ignores case, and the instance decides which of the two classes is found.
    EXPECT_TRUE(GetClassInfoA(module, "sonavel.lifecycle", &info));
    EXPECT_EQ(info.cbWndExtra, 16);
    EXPECT_EQ(info.lpfnWndProc, &PlainProc);

    // By name with the wrong instance there is no class; by atom there is.
    SetLastError(0);
    EXPECT_EQ(CreateWindowExA(0, "Sonavel.Lifecycle", "", 0, 0, 0, 1, 1, nullptr, nullptr,
                              reinterpret_cast<HINSTANCE>(0x7000), nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    HWND window =
        CreateWindowExA(0, MAKEINTATOM(atom), "", 0, 0, 0, 1, 1, nullptr, nullptr, module, nullptr);
    ASSERT_NE(window, nullptr);
    char name[64];
    // The returned length leaves out the terminating null. The name comes back as registered, not
    // as spelled in a lookup.
    EXPECT_EQ(GetClassNameA(window, name, sizeof(name)), 17);
    EXPECT_STREQ(name, "Sonavel.Lifecycle");

    // A class cannot go while one of its windows lives. Once the window is destroyed the same call
    // succeeds, and a repeat fails because the class no longer exists.
    EXPECT_FALSE(UnregisterClassA("Sonavel.Lifecycle", module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassA("Sonavel.Lifecycle", module));
    EXPECT_FALSE(UnregisterClassA("Sonavel.Lifecycle", module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    // Removing the first module's class has left this one registered.
    EXPECT_TRUE(UnregisterClassA("Sonavel.Lifecycle", reinterpret_cast<HINSTANCE>(0x6000)));
}

TEST_F(WindowClass, BadRegistrationsAreRefused) {
    WNDCLASSA noProc = PlainClass("Sonavel.NoProc");
    noProc.lpfnWndProc = nullptr;
    WNDCLASSA noName = PlainClass(nullptr);
    WNDCLASSA empty = PlainClass("");
    for (const WNDCLASSA* wc : {&noProc, &noName, &empty}) {
        // Cleared in each round, so that the error left by the previous refusal cannot pass for
        // this one's.
        SetLastError(0);
        EXPECT_EQ(RegisterClassA(wc), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    WNDCLASSEXA ex{};
    // The remaining fields are valid, so the wrong size is the only reason to refuse.
    ex.cbSize = sizeof(ex) - 1;
    ex.lpfnWndProc = PlainProc;
    ex.lpszClassName = "Sonavel.BadSize";
    EXPECT_EQ(RegisterClassExA(&ex), 0);
}

class Window : public WindowTest {};

TEST_F(Window, CreationSendsTheCreateSequenceWithTheCreateStruct) {
    Recorder recorder;
    CREATESTRUCTA seen{};
    DWORD styleDuringCreate = 0;
    recorder.on = [&](HWND w, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_CREATE) {
            // The structure is only guaranteed to exist during the message, so it is copied for
            // the checks after creation.
            seen = *reinterpret_cast<const CREATESTRUCTA*>(l);
            styleDuringCreate = static_cast<DWORD>(GetWindowLongPtrA(w, GWL_STYLE));
        }
        return std::nullopt;
    };
    // The helper takes edges, while the create structure holds a size: 45 - 5 gives a width of 40
    // and 36 - 6 a height of 30.
    HWND window = Make(&recorder, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{5, 6, 45, 36});
    ASSERT_NE(window, nullptr);
    // The list passed in only selects message types; the result follows the order of arrival, and
    // that order is what is checked.
    EXPECT_EQ(recorder.Messages({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    EXPECT_EQ(seen.lpCreateParams, &recorder);
    EXPECT_EQ(seen.x, 5);
    EXPECT_EQ(seen.y, 6);
    EXPECT_EQ(seen.cx, 40);
    EXPECT_EQ(seen.cy, 30);
    // The structure carries WS_VISIBLE as requested, although the window's own style does not have
    // it yet during WM_CREATE.
    EXPECT_EQ(static_cast<DWORD>(seen.style), static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    EXPECT_STREQ(seen.lpszClass, TestClass());
    // The window is shown only after WM_CREATE.
    EXPECT_EQ(styleDuringCreate & WS_VISIBLE, 0u);
    EXPECT_TRUE(IsWindowVisible(window));

    for (const Seen& s : recorder.All()) {
        if (s.message == WM_SIZE) {
            EXPECT_EQ(LOWORD(s.lParam), 40);
            EXPECT_EQ(HIWORD(s.lParam), 30);
        }
    }
    char text[16];
    EXPECT_EQ(GetWindowTextA(window, text, sizeof(text)), 4); // set by DefWindowProc
    EXPECT_STREQ(text, "test");
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
    EXPECT_EQ(process, GetCurrentProcessId());
}

TEST_F(Window, FailedCreationsLeaveNoWindow) {
    struct Case {
        const char* name;
        UINT refuse; // message answered with `answer`, 0 for none
        LRESULT answer;
        DWORD style;
        HWND parent;
        DWORD error;            // expected GetLastError, 0 when not looked at
        std::vector<UINT> ends; // destruction messages the procedure gets
    };
    // A handle value that belongs to no window.
    const HWND stale = reinterpret_cast<HWND>(0x7FFF0);
    // How far creation got decides the cleanup: a refused WM_NCCREATE brings only WM_NCDESTROY, a
    // refused WM_CREATE brings both destruction messages, and a bad parent is found before the
    // procedure is called at all.
    const Case cases[] = {
        {"NCCREATE refuses", WM_NCCREATE, FALSE, 0, nullptr, 0, {WM_NCDESTROY}},
        {"CREATE refuses", WM_CREATE, -1, 0, nullptr, 0, {WM_DESTROY, WM_NCDESTROY}},
        {"child without parent", 0, 0, WS_CHILD, nullptr, ERROR_TLW_WITH_WSCHILD, {}},
        {"unknown parent", 0, 0, WS_CHILD, stale, ERROR_INVALID_WINDOW_HANDLE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        HWND made = nullptr;
        recorder.on = [&](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Creation returns null on failure, so the hook is the only place where the handle of
            // the half-made window can be learned.
            made = w;
            // Zero means "refuse nothing", but it is also the number of WM_NULL, so it has to be
            // ruled out before comparing.
            if (c.refuse && m == c.refuse)
                return c.answer;
            return std::nullopt;
        };
        SetLastError(0);
        EXPECT_EQ(MakeWindow(&recorder, c.style, c.parent), nullptr);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(recorder.Messages({WM_DESTROY, WM_NCDESTROY}), c.ends);
        // Stays null in the two parent cases, where no message arrived.
        if (made) {
            EXPECT_FALSE(IsWindow(made));
        }
    }
}

TEST_F(Window, DestroyReachesOwnedWindowsAndChildrenInPublishedOrder) {
    // One list for all four windows, because separate recorders could not show the order between
    // windows.
    std::vector<std::pair<char, UINT>> order;
    auto track = [&](char who) {
        // `who` is a parameter that is gone once track returns, so it is captured by value;
        // `order` outlives the hooks' use and is shared by reference.
        return [&order, who](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_DESTROY || m == WM_NCDESTROY)
                order.emplace_back(who, m);
            return std::nullopt;
        };
    };
    Recorder parentRec, childRec, grandRec, ownedRec;
    parentRec.on = track('P');
    childRec.on = track('C');
    grandRec.on = track('G');
    ownedRec.on = track('O');
    HWND parent = MakeWindow(&parentRec);
    HWND child = MakeWindow(&childRec, WS_CHILD, parent);
    HWND grand = MakeWindow(&grandRec, WS_CHILD, child);
    HWND owned = MakeWindow(&ownedRec, WS_POPUP, parent);
    ASSERT_TRUE(parent && child && grand && owned);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetParent(owned), parent); // a popup's owner

    EXPECT_TRUE(DestroyWindow(parent));
    // The owned popup is destroyed completely before its owner gets any message. In the child tree
    // WM_DESTROY then runs from the top down (P, C, G) and WM_NCDESTROY from the bottom up (G, C,
    // P).
    const std::vector<std::pair<char, UINT>> expected{
        {'O', WM_DESTROY}, {'O', WM_NCDESTROY}, {'P', WM_DESTROY},   {'C', WM_DESTROY},
        {'G', WM_DESTROY}, {'G', WM_NCDESTROY}, {'C', WM_NCDESTROY}, {'P', WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    for (HWND w : {parent, child, grand, owned})
        EXPECT_FALSE(IsWindow(w));
    // The handle is dead after the first call, so destroying it again fails instead of repeating
    // the sequence.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Window, ChildrenStillExistDuringTheParentsDestroy) {
    Recorder parentRec;
    // Captured by reference, since the child can only be made after the parent; the hook first
    // reads it when the parent is destroyed.
    HWND child = nullptr;
    bool childAlive = false;
    parentRec.on = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_DESTROY)
            childAlive = IsWindow(child) != FALSE;
        return std::nullopt;
    };
    HWND parent = MakeWindow(&parentRec);
    child = MakeWindow(nullptr, WS_CHILD, parent);
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_TRUE(childAlive);
}

TEST_F(Window, OnlyTheOwningThreadMayDestroy) {
    HWND window = Make(nullptr);
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(window);
        // The last error is kept per thread, so it has to be read on the thread whose call failed.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(Window, WindowsOfAnEndedThreadAreGone) {
    HWND window = nullptr;
    // The join makes sure that the thread has ended and the handle is written. No DestroyWindow is
    // called; the end of the thread alone removes the window.
    std::thread([&] { window = MakeWindow(nullptr); }).join();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Window, LongsHoldUserDataIdsExtraBytesAndSubclassing) {
    WNDCLASSA wc = PlainClass("Sonavel.Extra");
    // Room for two pointer-sized values, at byte offsets 0 and sizeof(LONG_PTR).
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND parent = Make(nullptr);
    // For a child window the menu argument carries the control id, here 42.
    HWND window = CreateWindowExA(0, "Sonavel.Extra", "", WS_CHILD, 0, 0, 10, 10, parent,
                                  reinterpret_cast<HMENU>(42), nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_ID), 42);
    EXPECT_EQ(GetDlgCtrlID(window), 42);
    EXPECT_EQ(GetDlgItem(parent, 42), window);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0);
    // Setting a value returns the one it replaces, 0 for a fresh window.
    EXPECT_EQ(SetWindowLongPtrA(window, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 1234);

    // Indexes from zero up are byte offsets into the extra bytes, so this writes the second slot;
    // the named GWLP_ values are negative.
    EXPECT_EQ(SetWindowLongPtrA(window, sizeof(LONG_PTR), -77), 0);
    EXPECT_EQ(GetWindowLongPtrA(window, sizeof(LONG_PTR)), -77);
    SetLastError(0);
    // With 8-byte values a read at offset 9 would end at 17, past the 16 extra bytes. Since 0 is
    // also a valid stored value, only the last error shows the failure.
    EXPECT_EQ(GetWindowLongPtrA(window, sizeof(LONG_PTR) + 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    // Subclassing: the new procedure sees messages first and hands on the rest.
    static WNDPROC previous = nullptr;
    // A lambda that converts to WNDPROC cannot capture, so it shares its state through statics.
    // They outlive the test body, hence the reset before use.
    static int intercepted;
    intercepted = 0;
    WNDPROC sub = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 5) {
            ++intercepted;
            return 99;
        }
        return CallWindowProcA(previous, w, m, wp, lp);
    };
    previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
    EXPECT_EQ(previous, &PlainProc);
    EXPECT_EQ(SendMessageA(window, WM_USER + 5, 0, 0), 99);
    EXPECT_EQ(intercepted, 1);
    // This message is not intercepted, so the text only arrives if the replacement procedure
    // passes it on to the previous one.
    EXPECT_TRUE(SetWindowTextA(window, "through"));
    char text[16];
    EXPECT_EQ(GetWindowTextA(window, text, sizeof(text)), 7);
    // Takes the child along, which frees the class for unregistering.
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(UnregisterClassA("Sonavel.Extra", nullptr));
}

TEST_F(Window, GeometryIsRelativeToTheParentAndChangesAreAnnounced) {
    Recorder recorder;
    HWND parent = Make(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{100, 50, 400, 250});
    HWND child = Make(&recorder, WS_CHILD | WS_VISIBLE, parent, RECT{10, 20, 60, 50});
    RECT rect;
    ASSERT_TRUE(GetClientRect(child, &rect));
    EXPECT_EQ(rect, (RECT{0, 0, 50, 30}));
    ASSERT_TRUE(GetWindowRect(child, &rect));
    // The parent stands at (100, 50) and the child at (10, 20) within it, giving (110, 70); adding
    // the size of 50 by 30 gives (160, 100). The parent's frame adds no offset.
    EXPECT_EQ(rect, (RECT{110, 70, 160, 100}));
    POINT p{1, 2};
    EXPECT_TRUE(ClientToScreen(child, &p));
    EXPECT_EQ(p.x, 111);
    EXPECT_EQ(p.y, 72);

    struct Step {
        int x, y, w, h;
        std::vector<UINT> announced;
    };
    // Each step is compared with the geometry left by the one before, starting from (10, 20) with
    // 50 by 30. The first changes only the size, the second only the position, the third both. The
    // last changes nothing, yet the two position messages are still sent.
    const Step steps[] = {
        {10, 20, 80, 40, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE}},
        {0, 0, 80, 40, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}},
        {5, 5, 10, 10, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}},
        {5, 5, 10, 10, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}},
    };
    for (const Step& s : steps) {
        recorder.Clear();
        EXPECT_TRUE(MoveWindow(child, s.x, s.y, s.w, s.h, TRUE));
        EXPECT_EQ(recorder.Messages({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
                  s.announced);
        for (const Seen& seen : recorder.All()) {
            if (seen.message == WM_SIZE) {
                // The low word holds the width or x, the high word the height or y. The position
                // is relative to the parent, not to the screen.
                EXPECT_EQ(seen.lParam, MAKELPARAM(s.w, s.h));
            }
            if (seen.message == WM_MOVE) {
                EXPECT_EQ(seen.lParam, MAKELPARAM(s.x, s.y));
            }
        }
        ASSERT_TRUE(GetClientRect(child, &rect));
        EXPECT_EQ(rect, (RECT{0, 0, s.w, s.h}));
    }

    // Reparenting to a top-level window, and to its own descendant, which is refused.
    HWND other = Make(nullptr, WS_OVERLAPPEDWINDOW, nullptr, RECT{0, 0, 10, 10});
    // The return value is the former parent.
    EXPECT_EQ(SetParent(child, other), parent);
    EXPECT_EQ(GetParent(child), other);
    EXPECT_FALSE(IsWindowVisible(child)); // the new parent is hidden
    // `child` now lies below `other`, so this would close a loop in the window tree.
    EXPECT_EQ(SetParent(other, child), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Window, MessageOnlyWindowsTakeMessagesButAreNeverShown) {
    Recorder recorder;
    // The visible style is requested on purpose: the message-only parent overrides it.
    HWND window = Make(&recorder, WS_VISIBLE, HWND_MESSAGE);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    EXPECT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
    PumpPending();
    // WM_PAINT is in the filter to show that none was made for this window. The sent message ran
    // at once, the posted one during the pump.
    EXPECT_EQ(recorder.Messages({WM_USER, WM_USER + 1, WM_PAINT}),
              (std::vector<UINT>{WM_USER, WM_USER + 1}));
}

TEST_F(Window, ShowAndHideReportThePreviousStateAndIncludeAncestors) {
    Recorder recorder;
    HWND parent = Make(nullptr, WS_OVERLAPPEDWINDOW);
    HWND child = Make(&recorder, WS_CHILD | WS_VISIBLE, parent);
    EXPECT_FALSE(IsWindowVisible(child)); // parent hidden
    // The result tells whether the window was visible before, not whether the call worked: false
    // on the first call, true on the next.
    EXPECT_FALSE(ShowWindow(parent, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(ShowWindow(parent, SW_SHOW));
    recorder.Clear();
    EXPECT_TRUE(ShowWindow(child, SW_HIDE));
    EXPECT_EQ(recorder.Messages({WM_SHOWWINDOW}), std::vector<UINT>{WM_SHOWWINDOW});
    EXPECT_FALSE(IsWindowVisible(child));
    // Already hidden, so the previous state is now false.
    EXPECT_FALSE(ShowWindow(child, SW_HIDE));
}

class Painting : public WindowTest {};

TEST_F(Painting, PaintComesOnlyWhenNothingElseWaitsAndOnceValidated) {
    Recorder recorder;
    HWND window = Make(&recorder, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Takes out what creation left waiting, such as the first paint, so that the order below holds
    // only this test's messages.
    PumpPending();
    recorder.Clear();

    PostMessageA(window, WM_USER + 1, 0, 0);
    // Placed between the two posts, yet painted last: WM_PAINT is handed out only when no posted
    // message is waiting.
    EXPECT_TRUE(InvalidateRect(window, nullptr, FALSE));
    PostMessageA(window, WM_USER + 2, 0, 0);
    MSG msg;
    std::vector<UINT> order;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(msg.message);
        DispatchMessageA(&msg); // DefWindowProc validates on WM_PAINT
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_PAINT}));

    // Several invalidations before painting make one WM_PAINT over their bounding box.
    RECT a{10, 10, 20, 20}, b{30, 5, 40, 15}, update;
    InvalidateRect(window, &a, FALSE);
    InvalidateRect(window, &b, FALSE);
    // The box takes the outermost edges of both: left 10 from `a`, top 5 from `b`, right 40 from
    // `b`, bottom 20 from `a`. Passing FALSE only asks, without erasing.
    EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
    EXPECT_EQ(update, (RECT{10, 5, 40, 20}));
    // Not dispatched, so nothing validates the window and the next peek finds WM_PAINT again.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    // Still invalid: WM_PAINT is not taken out of the queue until the window is validated.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    EXPECT_TRUE(ValidateRect(window, nullptr));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Painting, HiddenWindowsCollectNoUpdateRegion) {
    HWND window = Make(nullptr, WS_OVERLAPPEDWINDOW);
    // The call succeeds for a hidden window but records nothing to paint, while an unknown handle
    // makes it fail.
    EXPECT_TRUE(InvalidateRect(window, nullptr, TRUE));
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    EXPECT_FALSE(InvalidateRect(reinterpret_cast<HWND>(0x7FFF0), nullptr, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Painting, BeginPaintErasesWithTheClassBrushAndClipsToTheUpdate) {
    Recorder recorder;
    PAINTSTRUCT seen{};
    recorder.on = [&](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        // Copied out because `ps` ends with the hook, while the checks on it run after the update.
        seen = ps;
        // Black everywhere, but only the update rectangle takes it.
        RECT all{0, 0, 1000, 1000};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(w, &ps);
        return 0;
    };
    HWND window = Make(&recorder, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{0, 0, 50, 40});
    PumpPending(); // the first paint: all black
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    // The last pixel of the 50 by 40 client area, which shows that the first paint covered the
    // whole window.
    EXPECT_EQ(GetPixel(dc, 49, 39), RGB(0, 0, 0));

    // Ten wide and five high; the right and bottom edges do not belong to it.
    RECT part{10, 10, 20, 15};
    InvalidateRect(window, &part, TRUE);
    EXPECT_TRUE(UpdateWindow(window)); // paints at once, without the queue
    EXPECT_EQ(seen.rcPaint, part);
    EXPECT_FALSE(seen.fErase); // the class brush erased it
    // A null rectangle only asks whether anything is left to paint. BeginPaint has already
    // validated the area.
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
    // The area was erased first and filled afterwards, so black is what remains.
    EXPECT_EQ(GetPixel(dc, 15, 12), RGB(0, 0, 0));

    // Erasing with the class brush (white) shows where painting did not reach.
    recorder.on = [&](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        // Erases and validates although nothing is drawn, so the brush's white stays visible.
        BeginPaint(w, &ps);
        EndPaint(w, &ps);
        return 0;
    };
    InvalidateRect(window, &part, TRUE);
    UpdateWindow(window);
    // The rectangle covers columns 10 to 19 and rows 10 to 14. Its two opposite corners are white,
    // while columns 9 and 20 just outside keep the black of the first paint.
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 19, 14), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 20, 14), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 9, 10), RGB(0, 0, 0));
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    // The context was given back by the call before, so there is nothing left to release.
    EXPECT_EQ(ReleaseDC(window, dc), 0);
}

} // namespace
