// Keeping a recording: RenameTempFile copies temp.mp3 to the page's path, making the missing
// directories from the outermost inwards.
#include "RecordingFixture.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace recordingtest {
namespace {

const char kDirectoryFailed[] = "目录创建失败，请检查目录是否正确.";

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class SaveRecording : public RecordingTest {
protected:
    HRESULT Rename(const std::u16string& to) {
        return Call(control, u"RenameTempFile", {testsupport::Arg(to)});
    }
    std::string Drive(const std::string& path) const { return RootPath("drive_d/" + path); }
};

TEST_F(SaveRecording, CopiesIntoNewDirectoriesOrOverExistingFiles) {
    const std::string mp3 = "the recording";
    WriteData("temp.mp3", mp3);
    struct Case {
        const char* what;
        std::u16string to;
        std::string linuxPath;
        std::string before; // an existing file there, when not empty
    };
    const Case cases[] = {
        {"two missing levels", u"D:/a/b/c.mp3", "a/b/c.mp3", ""},
        {"existing directory", u"D:/a/again.mp3", "a/again.mp3", ""},
        {"over an existing file", u"D:/a/b/c.mp3", "a/b/c.mp3", "an older and longer recording"},
        {"names in code page 936", u"D:/录音/第一次.mp3", "录音/第一次.mp3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before.empty()) {
            ASSERT_TRUE(testsupport::WriteFileBytes(Drive(c.linuxPath), c.before));
        }
        ASSERT_EQ(Rename(c.to), S_OK);
        EXPECT_EQ(testsupport::ReadFileBytes(Drive(c.linuxPath)), mp3);
    }
    EXPECT_TRUE(IsDirectory(Drive("a/b")));
    EXPECT_EQ(ReadData("temp.mp3"), mp3) << "temp.mp3 stays";
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(SaveRecording, ADirectoryThatCannotBeMadeIsShownAndNothingIsCopied) {
    WriteData("temp.mp3", "the recording");
    struct Case {
        const char* what;
        std::u16string to;
        std::string notThere;
    };
    const Case cases[] = {
        {"only backslashes", u"D:\\a\\c.mp3", Drive("a")},
        {"no separator", u"c.mp3", ""},
        {"no such drive", u"Q:/a/c.mp3", RootPath("drive_q")},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.texts.clear();
        boxes.types.clear();
        ASSERT_EQ(Rename(c.to), S_OK);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{kDirectoryFailed});
        EXPECT_EQ(boxes.types, std::vector<UINT>{MB_OK});
        if (!c.notThere.empty()) {
            EXPECT_FALSE(PathExists(c.notThere));
        }
    }
}

TEST_F(SaveRecording, WithoutARecordingOrWithAFailingCopyNothingIsShown) {
    // Before any recording the directories are still made, and nothing is copied.
    ASSERT_EQ(Rename(u"D:/early/c.mp3"), S_OK);
    EXPECT_TRUE(IsDirectory(Drive("early")));
    EXPECT_FALSE(PathExists(Drive("early/c.mp3")));

    WriteData("temp.mp3", "the recording");
    // Onto temp.mp3 itself, and into a "directory" that is a file: the copy fails silently.
    ASSERT_EQ(Rename(u"C:/Pelorant/temp.mp3"), S_OK);
    EXPECT_EQ(ReadData("temp.mp3"), "the recording");
    ASSERT_TRUE(testsupport::WriteFileBytes(Drive("plain"), "a file"));
    ASSERT_EQ(Rename(u"D:/plain/c.mp3"), S_OK);
    EXPECT_EQ(testsupport::ReadFileBytes(Drive("plain")), "a file");
    EXPECT_TRUE(boxes.texts.empty());
}

// Names the ANSI code page cannot hold arrive with '?' in them, which no Windows file name may
// hold: nothing is copied and no directory made, so two different names never land in one
// "??.mp3", and a name Windows refuses for another reason fares the same. The drive's own colon
// is no stray one.
TEST_F(SaveRecording, ANameWindowsRefusesGetsNoCopySoTwoNamesNeverShareAFile) {
    WriteData("temp.mp3", "the first recording");
    ASSERT_EQ(::mkdir(Drive("kept").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::u16string to;
        bool directoryBox; // the name's directory cannot be made
    };
    const Case cases[] = {
        {"a Korean name", u"D:/kept/\uCCAB\uBC88\uC9F8.mp3", false},
        {"another Korean name of as many characters", u"D:/kept/\uB450\uBC88\uC9F8.mp3", false},
        {"a Korean directory", u"D:/\uB179\uC74C/a.mp3", true},
        {"a question mark", u"D:/kept/a?b.mp3", false},
        {"an asterisk", u"D:/kept/a*b.mp3", false},
        {"a colon past the drive", u"D:/kept/x:y.mp3", false},
        {"a colon in a directory", u"c:x:y/a.mp3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.texts.clear();
        ASSERT_EQ(Rename(c.to), S_OK);
        EXPECT_EQ(boxes.texts, c.directoryBox ? std::vector<std::string>{kDirectoryFailed}
                                              : std::vector<std::string>{});
        WriteData("temp.mp3", "the next recording");
    }
    std::vector<std::string> names;
    for (const std::string& folder : {Drive(""), Drive("kept"), RootPath("drive_c")}) {
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Pelorant", "kept"}));

    // A name the code page holds is kept as before.
    ASSERT_EQ(Rename(u"D:/kept/\u7B2C\u4E00.mp3"), S_OK);
    EXPECT_EQ(testsupport::ReadFileBytes(Drive("kept/\u7B2C\u4E00.mp3")), "the next recording");
}

// A disk that fills during the copy leaves what was at the destination as it was (an earlier
// copy, or nothing) and no half copy beside it; the same copy with room then works.
TEST_F(SaveRecording, ACopyThatFillsTheDiskLeavesTheEarlierCopyWholeAndTheNextCopyWorks) {
    const std::string mp3(20000, 'm');
    WriteData("temp.mp3", mp3);
    struct Case {
        const char* what;
        std::string earlier; // the destination's earlier copy; empty: none
    };
    const Case cases[] = {
        {"over an earlier copy", "an earlier recording"},
        {"to a new name", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RemoveTree(Drive("kept"));
        ASSERT_EQ(::mkdir(Drive("kept").c_str(), 0755), 0);
        if (!c.earlier.empty()) {
            ASSERT_TRUE(testsupport::WriteFileBytes(Drive("kept/take.mp3"), c.earlier));
        }
        boxes.texts.clear();
        {
            FileSizeLimit full(4096);
            ASSERT_TRUE(full.Active());
            ASSERT_EQ(Rename(u"D:/kept/take.mp3"), S_OK);
        }
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(Drive("kept").c_str())) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
        if (c.earlier.empty()) {
            EXPECT_TRUE(names.empty());
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"take.mp3"});
            EXPECT_EQ(testsupport::ReadFileBytes(Drive("kept/take.mp3")), c.earlier);
        }
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(ReadData("temp.mp3"), mp3);

        ASSERT_EQ(Rename(u"D:/kept/take.mp3"), S_OK);
        EXPECT_TRUE(testsupport::ReadFileBytes(Drive("kept/take.mp3")) == mp3);
    }
}

} // namespace
} // namespace recordingtest
