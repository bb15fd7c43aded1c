/*
 * Checks that message boxes and modal dialogs, raised by the test program or by code in the loaded
 * test module, arrive at the installed UI service with their text converted to UTF-8, and that the
 * service's answer comes back as the caller's return value. In all but the last test a
 * RecordingUiService local captures the requests; the last installs none and reads what is printed
 * to stderr instead.
 */
#include "RecordingUiService.h"
#include "TestModuleFixture.h"
#include "afx/Dialog.h"
#include "afx/MessageBox.h"
#include "module/resource.h"

#include <gtest/gtest.h>

namespace {

TEST(AfxMessageBox, ReachesTheUiServiceWithItsText) {
    RecordingUiService ui;
    // Differs from the recorder's default of IDOK, so the equality below proves that the answer
    // travelled back through AfxMessageBox.
    ui.boxAnswer = IDCANCEL;
    EXPECT_EQ(AfxMessageBox("fail1", MB_OK, 0), IDCANCEL);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "fail1");
    EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_OK));
    // Without an application object the caption is the program's name.
    EXPECT_EQ(ui.boxes[0].caption, "test_platform_afx");

    // Texts in code page 936 reach the service as UTF-8.
    AfxMessageBox("\xB4\xB4\xBD\xA8MP3\xD1\xB9\xCB\xF5\xBD\xF8\xB3\xCC\xCA\xA7\xB0\xDC");
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, "创建MP3压缩进程失败");
}

TEST(CDialog, WithoutItsTemplateDoModalFails) {
    RecordingUiService ui;
    CDialog dialog(4242);
    // No template carries the id 4242, so DoModal gives -1 before any request is built; the empty
    // list shows that the service was not asked.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_TRUE(ui.dialogs.empty());
}

class ModuleUiTest : public TestModuleFixture {};

TEST_F(ModuleUiTest, MessageFromAStringResourceIsCaptionedWithTheModule) {
    RecordingUiService ui;
    auto message = Export<TestModuleShowFn>("TestModuleMessage");
    EXPECT_EQ(message(IDS_GREETING), IDOK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "找不到临时WAVE文件.");
    EXPECT_EQ(ui.boxes[0].caption, "FrameworkTest");
}

TEST_F(ModuleUiTest, DoModalHandsTheTemplateToTheServiceAndReturnsItsAnswer) {
    RecordingUiService ui;
    ui.dialogAnswer = IDCANCEL;
    auto dialog = Export<TestModuleShowFn>("TestModuleDialog");
    EXPECT_EQ(dialog(IDD_ABOUTBOX), IDCANCEL);
    ASSERT_EQ(ui.dialogs.size(), 1u);
    const platform::DialogRequest& request = ui.dialogs[0];
    EXPECT_EQ(request.resourceId, IDD_ABOUTBOX);
    EXPECT_EQ(request.title, "About Framework Test");
    EXPECT_EQ(request.owner, nullptr);
    ASSERT_EQ(request.items.size(), 4u);
    // Rectangles hold edges, not sizes: the OK button at 221, 7 is 32 wide and 14 high, so it ends
    // at 253, 21.
    struct Expected {
        int id;
        const char* className;
        const char* text;
        RECT rect;
    } expected[] = {
        {-1, "STATIC", "", {10, 10, 30, 30}},
        {-1, "STATIC", "Framework Test Control, Version 1.0", {40, 10, 210, 18}},
        {-1, "STATIC", "录音 测试", {40, 25, 210, 33}},
        {IDOK, "BUTTON", "OK", {221, 7, 253, 21}},
    };
    for (size_t i = 0; i < 4; ++i) {
        const platform::DialogItem& item = request.items[i];
        EXPECT_EQ(item.id, expected[i].id) << i;
        EXPECT_EQ(item.className, expected[i].className) << i;
        EXPECT_EQ(item.text, expected[i].text) << i;
        EXPECT_EQ(item.rect.left, expected[i].rect.left) << i;
        EXPECT_EQ(item.rect.top, expected[i].rect.top) << i;
        EXPECT_EQ(item.rect.right, expected[i].rect.right) << i;
        EXPECT_EQ(item.rect.bottom, expected[i].rect.bottom) << i;
    }
}

TEST_F(ModuleUiTest, HeadlessTheDialogIsPrintedAndAnsweredWithOk) {
    auto dialog = Export<TestModuleShowFn>("TestModuleDialog");
    ::testing::internal::CaptureStderr();
    // Nobody answers the dialog here, so the call must return by itself instead of waiting for
    // input.
    int result = dialog(IDD_ABOUTBOX);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, IDOK);
    EXPECT_NE(printed.find("About Framework Test"), std::string::npos) << printed;
    EXPECT_NE(printed.find("录音 测试"), std::string::npos) << printed;
}

} // namespace
