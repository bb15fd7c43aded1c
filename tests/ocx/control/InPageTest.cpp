// The control in SONAVEL.OCX on a real page: the built page host registers the module, creates
// the control from the page's object element and runs the page's script against it.
#include "HostProcess.h"
#include "SonavelFixture.h"
#include "control/SonavelIds.h"
#include "support/FifosAndDevices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

// A page's RenameTempFile onto a FIFO, a device node or a link to one (a Linux path as it
// stands, as "/dev/null" would be) copies nothing: the node stays what it was, the page goes on
// and nothing is shown. An ordinary file is still replaced.
TEST_F(SonavelInPage, RenameTempFileNeverReplacesAFifoOrADevice) {
    const std::string data = RootPath("drive_c/Pelorant/");
    const std::string nodes = RootPath("nodes");
    ASSERT_EQ(::mkdir(RootPath("drive_c").c_str(), 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(nodes.c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(data + "temp.mp3", "the recording"));
    ASSERT_TRUE(testsupport::MakeSpecial(nodes + "/pipe", testsupport::SpecialKind::Fifo));
    const bool device = testsupport::MakeSpecial(nodes + "/null", testsupport::SpecialKind::NullDevice);
    ASSERT_EQ(::symlink((nodes + "/pipe").c_str(), (nodes + "/link").c_str()), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(nodes + "/plain.mp3", "older"));
    std::string calls;
    for (const char* name : {"pipe", "null", "link", "plain.mp3"})
        calls += "ctl.RenameTempFile('" + nodes + "/" + name + "');\n";
    const std::string object =
        "<object id=\"ctl\" classid=\"clsid:" + platform::GuidToString(CLSID_Sonavel) + "\">";
    const std::string page = RootPath("page.html");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        page, "<html><body>\n" + object + "</object>\n<script>\n" + calls +
                  "alert('done');\nwindow.close();\n</script>\n</body></html>\n"));
    hosttest::HostResult result = hosttest::RunHost({"--register", SONAVEL_OCX, page}, Root());
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "done\n");
    EXPECT_EQ(result.err.find("[MessageBox]"), std::string::npos) << result.err;
    EXPECT_EQ(testsupport::KindAt(nodes + "/pipe"), "fifo");
    if (device) {
        EXPECT_EQ(testsupport::KindAt(nodes + "/null"), "char 1:3");
    }
    EXPECT_EQ(testsupport::KindAt(nodes + "/link"), "link");
    EXPECT_EQ(testsupport::ReadFileBytes(nodes + "/plain.mp3"), "the recording");
}

// Pages written for Windows mix the case of one folder: C:/PELORANT is the folder Pelorant the
// control made, and names that do not exist yet are made as the page spells them.
TEST_F(SonavelInPage, APageMixingTheCaseOfAFolderReachesOneFolder) {
    const std::string data = RootPath("drive_c/Pelorant/");
    ASSERT_EQ(::mkdir(RootPath("drive_c").c_str(), 0755) == 0 || errno == EEXIST, true);
    ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(data + "temp.mp3", "the recording"));
    const std::string object =
        "<object id=\"ctl\" classid=\"clsid:" + platform::GuidToString(CLSID_Sonavel) + "\">";
    const std::string page = RootPath("page.html");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        page, "<html><body>\n" + object +
                  "</object>\n<script>\n"
                  "ctl.RenameTempFile('C:/PELORANT/Keep/One.mp3');\n"
                  "ctl.RenameTempFile('c:/pelorant/KEEP/Two.mp3');\n"
                  "window.close();\n</script>\n</body></html>\n"));
    hosttest::HostResult result = hosttest::RunHost({"--register", SONAVEL_OCX, page}, Root());
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(testsupport::ReadFileBytes(data + "Keep/One.mp3"), "the recording");
    EXPECT_EQ(testsupport::ReadFileBytes(data + "Keep/Two.mp3"), "the recording");
    EXPECT_EQ(testsupport::KindAt(RootPath("drive_c/PELORANT")), "missing");
    EXPECT_EQ(testsupport::KindAt(data + "KEEP"), "missing");
}

} // namespace
