// The control in SONAVEL.OCX on a real page: the built page host registers the module, creates
// the control from the page's object element and runs the page's script against it.
#include "HostProcess.h"
#include "SonavelFixture.h"
#include "control/SonavelIds.h"

#include <gtest/gtest.h>

namespace {

class SonavelInPage : public testsupport::TempRootTest {};

TEST_F(SonavelInPage, ThePageDrivesTheControlAndIsCalledBack) {
    const std::string object =
        "<object id=\"ctl\" classid=\"clsid:" + platform::GuidToString(CLSID_Sonavel) + "\">";
    const std::string page = RootPath("page.html");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        page, "<html><body>\n" + object +
                  "</object>\n"
                  "<script>\n"
                  "function f() { alert('f'); }\n"
                  "function g(unused) { alert('g ' + ctl.GetPlayErrorCode() + ' ' + unused); }\n"
                  "ctl.SetRecordValve(9);\n"
                  "alert(ctl.GetRecordValve());\n"
                  "ctl.PlayWaveFileEx('x.ogg', 'f', 'g');\n"
                  "ctl.PlayWaveFile('y.ogg', 'f');\n"
                  "ctl.PlayWaveFileEx('z.ogg', 'f', 'nosuch');\n"
                  "ctl.FullBrowser();\n"
                  "ctl.FullBrowser();\n"
                  "window.close();\n"
                  "</script>\n"
                  "</body></html>\n"));
    hosttest::HostResult result = hosttest::RunHost({"--register", SONAVEL_OCX, page}, Root());
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "5\ng 1 undefined\n");
    EXPECT_EQ(result.err, "[FullScreen] on\n");

    const std::string data = RootPath("drive_c/Pelorant/");
    EXPECT_EQ(testsupport::ReadFileBytes(data + "volumSet"), "5\r\n");
    std::vector<testsupport::LogLine> lines;
    ASSERT_TRUE(testsupport::ParseLog(testsupport::ReadFileBytes(data + "errorDebug.log"), &lines));
    std::vector<std::string> messages;
    for (const testsupport::LogLine& line : lines)
        messages.push_back(line.message);
    EXPECT_EQ(messages,
              (std::vector<std::string>{"failed to play file x.ogg", "failed to play file y.ogg",
                                        "failed to play file z.ogg"}));
}

} // namespace
