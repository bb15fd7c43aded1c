/*
 * Checks how message boxes and dialogs reach the installed UI service, and what the headless
 * service does by itself: it prints the texts on standard error and answers at once. StderrCapture
 * collects that output, while ModalService plays a user interface that keeps a box open in a modal
 * loop until its callback ends it. The current service is one setting for the whole process, so a
 * test that installs its own has to leave the headless one in place afterwards.
 */
#include "WindowTestSupport.h"

#include "support/Blocked.h"
#include "win32/Sync.h"
#include "win32/Thread.h"
#include "win32/UiService.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace wintest;

namespace {

// Sends what is written to file descriptor 2 into a temporary file while it lives.
class StderrCapture {
public:
    StderrCapture() {
        // Text still buffered from before the capture would otherwise end up in the temporary
        // file.
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    // Gives standard error back even when a failed assertion leaves the test before Finish is
    // called.
    ~StderrCapture() { Finish(); }
    // The first call restores standard error and reads the file. A null m_file marks that as done,
    // so later calls, including the destructor's, only return the stored text.
    std::string Finish() {
        if (!m_file)
            return m_text;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        // Descriptor 2 shares its file position with m_file, so after the writes the position is
        // at the end.
        std::rewind(m_file);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), m_file)) > 0)
            m_text.append(buffer, n);
        std::fclose(m_file);
        m_file = nullptr;
        return m_text;
    }

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
    std::string m_text;
};

// Installs a service for the life of a test.
class UiServiceTest : public WindowTest {
protected:
    void Install(platform::IUiService* service) { m_previous = platform::SetUiService(service); }
    void TearDown() override {
        // The installed service is a local of the test body and already destroyed here, so it has
        // to be dropped before the base class cleans up.
        platform::SetUiService(nullptr);
        WindowTest::TearDown();
    }

private:
    platform::IUiService* m_previous = nullptr;
};

TEST_F(UiServiceTest, HeadlessBoxPrintsItsTextAsUtf8AndAnswersAtOnce) {
    StderrCapture capture;
    // "压缩失败" in the ANSI code page.
    int answer = MessageBoxA(nullptr, "\xD1\xB9\xCB\xF5\xCA\xA7\xB0\xDC", nullptr, MB_OK);
    // This box has a caption and an icon flag, yet its expected line has the same form as the
    // first: neither is printed.
    int second = MessageBoxA(nullptr, "m_hFile Error!", "Sonavel", MB_OK | MB_ICONERROR);
    EXPECT_EQ(capture.Finish(), "[MessageBox] 压缩失败\n[MessageBox] m_hFile Error!\n");
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(second, IDOK);
}

TEST(UiService, HeadlessAnswerIsTheDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    };
    // The MB_DEFBUTTON flag picks a button by position. MB_YESNOCANCEL offers Yes, No, Cancel, so
    // MB_DEFBUTTON3 answers IDCANCEL; without a flag the first button counts.
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_YESNO | MB_DEFBUTTON3, IDYES}, // no third button: the first
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::DefaultMessageBoxAnswer(c.type), c.answer) << std::hex << c.type;
}

TEST_F(UiServiceTest, HeadlessDialogPrintsItsTextsAndEndsWithOk) {
    platform::DialogRequest about;
    about.resourceId = 1;
    about.title = "About Sonavel Control";
    // The first item has an empty text and is left out of the printed line, with no separator of
    // its own.
    about.items = {{-1, "STATIC", "", 0, {}},
                   {-1, "STATIC", "Sonavel Control, Version 1.0", 0, {}},
                   {IDOK, "BUTTON", "OK", 0, {}}};
    StderrCapture capture;
    INT_PTR result = platform::GetUiService()->ShowDialog(about);
    EXPECT_EQ(capture.Finish(),
              "[Dialog] About Sonavel Control | Sonavel Control, Version 1.0 | OK\n");
    EXPECT_EQ(result, IDOK);
}

// Keeps every box open, running the thread's messages, until `close` says so.
class ModalService : public platform::IUiService {
public:
    std::function<bool()> close;
    std::string text, caption;
    HWND owner = nullptr;
    // True when `close` ended the loop, false when a quit message did.
    bool ended = false;

    int ShowMessageBox(HWND o, const std::string& t, const std::string& c, UINT) override {
        owner = o;
        text = t;
        caption = c;
        ended = platform::RunModalLoopUntil(close);
        // Differs from the headless answer to MB_OK, which is IDOK, so a test can tell which
        // service replied.
        return IDCANCEL;
    }
    INT_PTR ShowDialog(const platform::DialogRequest&) override {
        ended = platform::RunModalLoopUntil(close);
        return IDCANCEL;
    }
};

TEST_F(UiServiceTest, AnOpenBoxLetsTheThreadsMessagesRun) {
    Recorder recorder;
    HWND window = Make(&recorder);
    ModalService service;
    service.close = [&] { return !recorder.Messages({0x3C0}).empty(); };
    Install(&service);

    // Taken outside the lambda, where the same call would name the device thread instead.
    const pid_t self = testsupport::CurrentThreadId();
    std::thread device([&] {
        // Posting only once this thread is blocked proves that the message wakes a waiting loop,
        // not just that a message already queued is found.
        EXPECT_TRUE(testsupport::WaitUntilBlocked(self)); // in the box's loop
        PostMessageA(window, 0x3C0, 0, 0);
    });
    StderrCapture capture;
    int answer = MessageBoxA(window, "\xB4\xB4\xBD\xA8WAV", "caption", MB_OK);
    device.join();
    EXPECT_EQ(capture.Finish(), ""); // the installed service prints nothing
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(service.ended);
    EXPECT_EQ(service.owner, window);
    // The caller passed ANSI code page bytes; the service receives UTF-8.
    EXPECT_EQ(service.text, "创建WAV");
    EXPECT_EQ(service.caption, "caption");
    // The message ran on this thread, inside the box's loop.
    ASSERT_EQ(recorder.Messages({0x3C0}).size(), 1u);
    EXPECT_EQ(recorder.All().back().threadId, GetCurrentThreadId());
}

TEST_F(UiServiceTest, QuitEndsAModalLoopAndIsPostedAgain) {
    ModalService service;
    // A condition that is never met leaves the quit message as the only way out of the loop.
    service.close = [] { return false; };
    Install(&service);
    PostQuitMessage(9);
    EXPECT_EQ(platform::GetUiService()->ShowDialog(platform::DialogRequest{}), IDCANCEL);
    EXPECT_FALSE(service.ended);
    MSG msg;
    // The loop took the quit message to end itself, so it posts it again with the same exit code,
    // 9, for the thread's outer loop to see.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 9u);
}

TEST(UiService, InstallingReturnsThePreviousServiceAndNullRestoresTheHeadlessOne) {
    ModalService a, b;
    platform::IUiService* headless = platform::HeadlessUiService();
    EXPECT_EQ(platform::GetUiService(), headless);
    EXPECT_EQ(platform::SetUiService(&a), headless);
    EXPECT_EQ(platform::SetUiService(&b), &a);
    EXPECT_EQ(platform::GetUiService(), &b);
    // Also leaves no pointer to `a` or `b` behind when they go out of scope.
    EXPECT_EQ(platform::SetUiService(nullptr), &b);
    EXPECT_EQ(platform::GetUiService(), headless);
}

} // namespace
