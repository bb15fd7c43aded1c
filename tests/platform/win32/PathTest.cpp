#include "win32/CodePage.h"
#include "win32/Path.h"

#include "support/TestRoot.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class MachinePath : public testsupport::TempRootTest {};

TEST_F(MachinePath, FirstUseOfARootCreatesDrivesCAndD) {
    // Two levels that the test does not make itself, so the first call has to create the parents
    // as well as the drives.
    const std::string fresh = RootPath("nested/machine");
    setenv("SONAVEL_ROOT", fresh.c_str(), 1);
    EXPECT_EQ(platform::MachineRoot(), fresh);
    EXPECT_TRUE(IsDirectory(fresh + "/drive_c"));
    EXPECT_TRUE(IsDirectory(fresh + "/drive_d"));
    EXPECT_FALSE(IsDirectory(fresh + "/drive_e"));

    // The variable is read again on every call: a path maps into whichever root is set now.
    setenv("SONAVEL_ROOT", (fresh + "/").c_str(), 1);
    // The slash at the end of the variable is dropped, so joined paths do not get a double one.
    EXPECT_EQ(platform::MachineRoot(), fresh);
    setenv("SONAVEL_ROOT", Root().c_str(), 1);
    EXPECT_EQ(platform::MapPathUtf8("C:/x"), Root() + "/drive_c/x");
}

TEST_F(MachinePath, RootDefaultsToTheUsersDataFolderAndMayBeRelative) {
    const char* home = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer that getenv gave.
    const std::string savedHome = home ? home : "";
    setenv("HOME", Root().c_str(), 1);
    unsetenv("SONAVEL_ROOT");
    const std::string root = platform::MachineRoot();
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(root, Root() + "/.local/share/sonavel");
    EXPECT_TRUE(IsDirectory(root + "/drive_c"));

    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(Root().c_str()), 0);
    setenv("SONAVEL_ROOT", "relative", 1);
    // A relative root is resolved against the working directory at the time of the call. The
    // result is absolute and still names the same folder after the chdir back.
    const std::string relative = platform::MachineRoot();
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(relative, Root() + "/relative");
    EXPECT_TRUE(IsDirectory(relative + "/drive_d"));
}

TEST_F(MachinePath, WindowsPathsMapOntoTheMachine) {
    struct Case {
        const char* windows;
        std::string linux;
    };
    const std::string c = Root() + "/drive_c";
    // "." vanishes and ".." removes the name before it: D:/a/./b/../c becomes a/c. At the top of a
    // drive ".." has nothing to remove, so C:/../../etc/passwd stays inside drive_c. One leading
    // backslash means drive C, while a leading slash marks a Linux path whose backslashes are
    // kept. Server shares have no place on the machine and give an empty string.
    const Case cases[] = {
        {"C:/Pelorant/x", c + "/Pelorant/x"},
        {"c:\\Pelorant\\x", c + "/Pelorant/x"},
        {"C:\\Pelorant/x\\y", c + "/Pelorant/x/y"},
        {"C:", c},
        {"C:\\", c},
        {"C:/a//b", c + "/a/b"},
        {"C:/dir/", c + "/dir/"},
        {"D:/a/./b/../c", Root() + "/drive_d/a/c"},
        {"C:/../../etc/passwd", c + "/etc/passwd"},
        {"C:relative", c + "/relative"},
        {"\\top\\file", c + "/top/file"},
        {"e:/x", Root() + "/drive_e/x"},
        {"/tmp/linux\\name", "/tmp/linux\\name"},
        {"rel\\a/b", "rel/a/b"},
        {"..\\up", "../up"},
        {"\\\\server\\share\\x", ""},
        {"", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(platform::MapPathUtf8(k.windows), k.linux) << k.windows;
}

TEST_F(MachinePath, OnlyDrivesWithAFolderExist) {
    struct Case {
        const char* path;
        char drive;
        bool root;
    };
    // The drive is given in lower case, or as 0 for a path without one. C:/x/.. counts as a drive
    // root because the test is made on the resolved path.
    const Case cases[] = {{"C:", 'c', true},    {"d:/", 'd', true},   {"C:/x/..", 'c', true},
                          {"C:/x", 'c', false}, {"Q:/x", 'q', false}, {"/tmp", 0, false},
                          {"x", 0, false}};
    for (const Case& k : cases) {
        platform::MappedPath mapped = platform::MapPathDetailed(k.path);
        EXPECT_EQ(mapped.drive, k.drive) << k.path;
        EXPECT_EQ(mapped.driveRoot, k.root) << k.path;
        EXPECT_EQ(mapped.driveExists, k.drive == 'c' || k.drive == 'd') << k.path;
    }
    // Existence is looked up at each call: Q: had no folder in the loop above and has one now.
    ASSERT_EQ(mkdir(RootPath("drive_q").c_str(), 0777), 0);
    EXPECT_TRUE(platform::MapPathDetailed("Q:/x").driveExists);
}

// Pages written for Windows mix the cases of one folder's name: every existing name of a drive
// path is found without regard to ASCII case, and new names are made as given.
TEST_F(MachinePath, DriveNamesThatExistAreFoundWithoutRegardToAsciiCase) {
    // MachineRoot comes first because it creates drive_c, which the mkdir calls need.
    const std::string c = platform::MachineRoot() + "/drive_c";
    for (const char* folder : {"Pelorant", "Pelorant/Sub", "ab", "AB", "Ab", "\xC3\xA4"})
        ASSERT_EQ(mkdir((c + "/" + folder).c_str(), 0777), 0) << folder;
    ASSERT_TRUE(testsupport::WriteFileBytes(c + "/Pelorant/temp.mp3", "x"));
    ASSERT_EQ(symlink("Pelorant", (c + "/Link").c_str()), 0);
    struct Case {
        const char* windows;
        std::string linux;
    };
    // For C:/aB no exact name exists. Of AB, Ab and ab, AB is first in byte order, since 0x42 is
    // below 0x62 and 0x41 below 0x61.
    const Case cases[] = {
        {"C:/Pelorant/temp.mp3", c + "/Pelorant/temp.mp3"},
        {"C:/PELORANT/TEMP.MP3", c + "/Pelorant/temp.mp3"},
        {"c:\\pelorant\\sub\\", c + "/Pelorant/Sub/"},
        {"C:/pelorant/NewDir/New.File", c + "/Pelorant/NewDir/New.File"},
        {"C:/PELORANT/Sub/../Temp.mp3", c + "/Pelorant/temp.mp3"},
        // The exact spelling first; else the first in byte order of the case variants.
        {"C:/ab", c + "/ab"},
        {"C:/Ab", c + "/Ab"},
        {"C:/aB", c + "/AB"},
        // Only ASCII letters fold: U+00C4 is not U+00E4.
        {"C:/\xC3\x84", c + "/\xC3\x84"},
        {"C:/\xC3\xA4", c + "/\xC3\xA4"},
        {"C:/LINK/Temp.mp3", c + "/Link/temp.mp3"},
        // A Linux path stands as it is.
        {"/tmp/PELORANT", "/tmp/PELORANT"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(platform::MapPathUtf8(k.windows), k.linux) << k.windows;
    EXPECT_EQ(platform::MapPathA("D:/NEW/Name"), Root() + "/drive_d/NEW/Name");
}

TEST_F(MachinePath, AnsiPathsAreConvertedBeforeSeparatorsAreFound) {
    const std::string c = Root() + "/drive_c";
    // 0x95 0x5C is one character (U+661E) whose second byte is a backslash.
    EXPECT_EQ(platform::MapPathA("C:\\\x95\x5C.txt"), c + "/\u661E.txt");
    // Here a real separator follows the character. Splitting the bytes first would cut the
    // character in two and leave a stray 0x95.
    EXPECT_EQ(platform::MapPathA("C:/\x95\x5C\\x"), c + "/\u661E/x");
    EXPECT_EQ(platform::MapPathA("C:/\xC4\xE3\xBA\xC3/a.wav"), c + "/你好/a.wav");
    EXPECT_EQ(platform::MapPathA(nullptr), "");
    EXPECT_EQ(platform::MapPathW(u"C:\\你\\a"), c + "/你/a");
}

// The file-name rule of Windows holds for every kind of path: a name with a character Windows
// refuses names nothing (a name the ANSI code page could not hold arrives with '?' in it), and
// a ':' is accepted only right after a drive letter at the start.
TEST_F(MachinePath, NamesWindowsRefusesNameNothing) {
    const std::string c = Root() + "/drive_c";
    struct Case {
        const char* path;
        const char* linuxPath; // null: refused with ERROR_INVALID_NAME
    };
    const Case cases[] = {
        {"C:/a?b", nullptr},
        {"C:/a*b", nullptr},
        {"c:x:y", nullptr},
        {"C:/x/y:z", nullptr},
        {"C:/??.mp3", nullptr},
        {"C:/a<b", nullptr},
        {"C:/a>b", nullptr},
        {"C:/a|b", nullptr},
        {"C:/a\"b", nullptr},
        {"C:/a\tb", nullptr},
        {"C:/dir?/file", nullptr},
        {"/tmp/a?b", nullptr},
        {"/tmp/a:b", nullptr},
        {"rel/a*b", nullptr},
        {":x", nullptr},
        {"1:/x", nullptr},
        {"C::", nullptr},
        {"C:/x", "/x"},
        {"c:x", "/x"},
        {"C:", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        const platform::MappedPath mapped = platform::MapPathDetailed(k.path);
        if (k.linuxPath) {
            EXPECT_EQ(mapped.linuxPath, c + k.linuxPath);
            EXPECT_EQ(mapped.error, static_cast<DWORD>(ERROR_SUCCESS));
        } else {
            EXPECT_EQ(mapped.linuxPath, "");
            EXPECT_EQ(mapped.error, static_cast<DWORD>(ERROR_INVALID_NAME));
            EXPECT_EQ(platform::MapPathUtf8(k.path), "");
        }
    }
    // A wide name the code page cannot hold becomes '?' on its way to ANSI.
    const std::string korean = platform::WideToAnsi(u"C:/\uB179\uC74C.mp3");
    EXPECT_EQ(korean, "C:/??.mp3");
    EXPECT_EQ(platform::MapPathA(korean.c_str()), "");
    EXPECT_EQ(platform::MapPathDetailed("").error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(platform::MapPathDetailed("\\\\server\\share").error,
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

} // namespace
