// The served folder: which paths reach which files, what is refused (steps out, links out,
// FIFOs, devices, files too large), folders and their lists, and where the bridge's script goes
// into a page.
#include "ServedFolder.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ServedFolderTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_base = RootPath("site");
        fs::create_directories(m_base + "/pages/sub");
        testsupport::WriteFileBytes(m_base + "/secret.txt", "secret");
        testsupport::WriteFileBytes(m_base + "/pages/page.html", "<html><head></head></html>");
        testsupport::WriteFileBytes(m_base + "/pages/sub/sound.mp3", "ID3");
        testsupport::WriteFileBytes(m_base + "/pages/sub/index.html", "<p>index</p>");
        fs::create_directories(m_base + "/pages/empty");
        testsupport::WriteFileBytes(m_base + "/pages/empty/a <b>&\".txt", "x");
        fs::create_symlink("../secret.txt", m_base + "/pages/leak.txt");
        fs::create_symlink("sub/sound.mp3", m_base + "/pages/inside.mp3");
        fs::create_symlink("/dev/null", m_base + "/pages/null");
        // A sibling whose name begins with the served folder's is outside it all the same.
        fs::create_directories(m_base + "/pages-private");
        testsupport::WriteFileBytes(m_base + "/pages-private/secret.txt", "private");
        fs::create_symlink("../pages-private/secret.txt", m_base + "/pages/private.txt");
        fs::create_symlink("../pages-private", m_base + "/pages/private");
        ASSERT_EQ(mkfifo((m_base + "/pages/pipe").c_str(), 0600), 0);
    }

    bridge::ServedFile Read(const std::string& path) {
        bridge::ServedFolder folder(m_base + "/pages/./");
        std::string error;
        EXPECT_TRUE(folder.Open(&error)) << error;
        return folder.Read(path);
    }

    std::string m_base;
};

TEST_F(ServedFolderTest, PathsReachOnlyOrdinaryFilesInsideTheFolder) {
    struct Case {
        const char* path;
        int status;
        const char* body; // for 200
    };
    const Case cases[] = {
        {"/page.html", 200, "<html><head></head></html>"},
        {"//sub/./sound.mp3", 200, "ID3"},
        {"/inside.mp3", 200, "ID3"},    // a link that stays inside
        {"/sub/", 200, "<p>index</p>"}, // a folder's index.html
        {"/missing.html", 404, nullptr},
        {"/page.html/x", 404, nullptr},
        {"/../secret.txt", 403, nullptr},
        {"/sub/../../secret.txt", 403, nullptr},
        {"/sub/../page.html", 403, nullptr}, // no ".." at all, even one that stays inside
        {"/leak.txt", 403, nullptr},
        {"/private.txt", 403, nullptr},
        {"/private/secret.txt", 403, nullptr},
        {"/private/", 403, nullptr},
        {"/null", 403, nullptr},
        {"/pipe", 403, nullptr},
        {"relative.html", 400, nullptr},
        {"", 400, nullptr},
    };
    for (const Case& c : cases) {
        bridge::ServedFile file = Read(c.path);
        EXPECT_EQ(file.status, c.status) << c.path;
        if (c.body) {
            EXPECT_EQ(file.body, c.body) << c.path;
        }
    }
    EXPECT_EQ(Read(std::string("/page.html\0.txt", 15)).status, 400);
}

TEST_F(ServedFolderTest, TypesFollowTheExtensionAndOnlyPagesGetTheScript) {
    bridge::ServedFile page = Read("/page.html");
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(page.html);
    bridge::ServedFile sound = Read("/sub/sound.mp3");
    EXPECT_EQ(sound.contentType, "audio/mpeg");
    EXPECT_FALSE(sound.html);
}

// A page or script is served with the charset the page host reads it in, so a browser decodes
// the same text: declared, a byte order mark, or else the system code page for text that is
// not UTF-8. Other files name none.
TEST_F(ServedFolderTest, PagesAndScriptsNameTheCharsetThePageHostReadsThemIn) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* contentType;
    };
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87"; // UTF-8
    const std::string gb = "\xD6\xD0\xCE\xC4";              // the same in GB2312
    const Case cases[] = {
        {"utf8.html", "<html><script>alert('" + chinese + "')</script></html>",
         "text/html; charset=utf-8"},
        {"ascii.htm", "<p>plain</p>", "text/html; charset=utf-8"},
        {"bom.html", "\xEF\xBB\xBF<meta charset=gb2312><p>" + chinese, "text/html; charset=utf-8"},
        {"declared.html", "<meta http-equiv=Content-Type content=\"text/html; charset=GB2312\">",
         "text/html; charset=gbk"},
        {"undeclared.html", "<p>" + gb + "</p>", "text/html; charset=gbk"},
        {"le.html", std::string("\xFF\xFE<\0p\0>\0", 8), "text/html; charset=utf-16le"},
        {"be.html", std::string("\xFE\xFF\0<\0p\0>", 8), "text/html; charset=utf-16be"},
        {"script.js", "alert('" + chinese + "');", "text/javascript; charset=utf-8"},
        {"gb.js", "alert('" + gb + "');", "text/javascript; charset=gbk"},
        {"gb.vbs", "MsgBox \"" + gb + "\"", "text/vbscript; charset=gbk"},
        {"notes.txt", "<p>" + gb + "</p>", "text/plain"},
        {"tone.wav", "RIFF" + gb, "audio/wav"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::WriteFileBytes(m_base + "/pages/" + c.name, c.bytes));
        bridge::ServedFile file = Read(std::string("/") + c.name);
        EXPECT_EQ(file.status, 200) << c.name;
        EXPECT_EQ(file.contentType, c.contentType) << c.name;
        EXPECT_EQ(file.body, c.bytes) << c.name << ": served as it is";
    }
}

TEST_F(ServedFolderTest, AFolderWithoutItsSlashIsRedirectedAndOneWithoutIndexIsListed) {
    bridge::ServedFile redirect = Read("/sub");
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.redirect, "/sub/");

    bridge::ServedFile list = Read("/empty/");
    ASSERT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("href=\"a%20%3Cb%3E%26%22.txt\""), std::string::npos) << list.body;
    EXPECT_NE(list.body.find(">a &lt;b&gt;&amp;&quot;.txt<"), std::string::npos) << list.body;
    EXPECT_EQ(list.body.find("<b>"), std::string::npos) << "names are escaped";

    bridge::ServedFile root = Read("/");
    ASSERT_EQ(root.status, 200);
    EXPECT_NE(root.body.find("href=\"page.html\""), std::string::npos);
    EXPECT_EQ(root.body.find("pipe"), std::string::npos) << "only files and folders are listed";
}

TEST_F(ServedFolderTest, AFileLargerThanTheLimitIsNotRead) {
    const std::string big = m_base + "/pages/big.wav";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bridge::ServedFolder::kMaxFileBytes) + 1), 0);
    close(fd);
    bridge::ServedFile file = Read("/big.wav");
    EXPECT_EQ(file.status, 413);
    EXPECT_LT(file.body.size(), 100u);
}

TEST_F(ServedFolderTest, AFolderThatIsNotOneCannotBeServed) {
    std::string error;
    bridge::ServedFolder missing(m_base + "/nowhere");
    EXPECT_FALSE(missing.Open(&error));
    bridge::ServedFolder file(m_base + "/secret.txt");
    EXPECT_FALSE(file.Open(&error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

TEST(ServedFolderScriptTest, TheScriptGoesBeforeThePagesOwnScripts) {
    const std::string tag = "<script src=\"/T/sonavel.js\"></script>";
    struct Case {
        const char* page;
        const char* expected; // with @ for the tag
    };
    const Case cases[] = {
        {"<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>",
         "<!DOCTYPE html><html><head>@<meta charset=\"utf-8\"></head>"},
        {"<HTML><HEAD lang=en><SCRIPT>x()</SCRIPT>", "<HTML><HEAD lang=en>@<SCRIPT>x()</SCRIPT>"},
        {"<html><header></header><body>", "<html>@<header></header><body>"},
        {"<!doctype html><body>", "<!doctype html>@<body>"},
        {"<p>no head at all</p>", "@<p>no head at all</p>"},
        {"<script>first()</script><html><head>", "@<script>first()</script><html><head>"},
        {"", "@"},
    };
    for (const Case& c : cases) {
        std::string expected = c.expected;
        expected.replace(expected.find('@'), 1, tag);
        EXPECT_EQ(bridge::ServedFolder::InjectScript(c.page, "/T/sonavel.js"), expected) << c.page;
    }
}

// UTF-16 of ASCII text, after the byte order mark of its order.
std::string Utf16(const std::string& ascii, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        bytes += littleEndian ? c : '\0';
        bytes += littleEndian ? '\0' : c;
    }
    return bytes;
}

// The tag goes into a page in the page's own encoding and never before its byte order mark, so
// the browser still reads the page as it is written.
TEST(ServedFolderScriptTest, TheScriptGoesInAfterAByteOrderMarkAndInUtf16ForUtf16Pages) {
    const std::string tag = "<script src=\"/T/sonavel.js\"></script>";
    for (bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
        EXPECT_EQ(bridge::ServedFolder::InjectScript(
                      Utf16("<html><HEAD><title>x</title></head>", littleEndian), "/T/sonavel.js"),
                  Utf16("<html><HEAD>" + tag + "<title>x</title></head>", littleEndian));
        EXPECT_EQ(bridge::ServedFolder::InjectScript(Utf16("<p>no head</p>", littleEndian),
                                                     "/T/sonavel.js"),
                  Utf16(tag + "<p>no head</p>", littleEndian));
        // A character beyond ASCII whose units hold the bytes of "<head" is no tag.
        std::string page = Utf16("<p>", littleEndian);
        page += littleEndian ? std::string("<\x01", 2) : std::string("\x01<", 2);
        page += Utf16("<head>", littleEndian).substr(2);
        const std::string expected = page + Utf16(tag, littleEndian).substr(2);
        EXPECT_EQ(bridge::ServedFolder::InjectScript(page, "/T/sonavel.js"), expected);
    }
    EXPECT_EQ(bridge::ServedFolder::InjectScript("\xEF\xBB\xBF<p>x</p>", "/T/sonavel.js"),
              "\xEF\xBB\xBF" + tag + "<p>x</p>");
}

} // namespace
