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
    EXPECT_EQ(page.contentType, "text/html");
    EXPECT_TRUE(page.html);
    bridge::ServedFile sound = Read("/sub/sound.mp3");
    EXPECT_EQ(sound.contentType, "audio/mpeg");
    EXPECT_FALSE(sound.html);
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

} // namespace
