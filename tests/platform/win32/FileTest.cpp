#include "win32/Windows.h"
#include "win32/OrdinaryFile.h"
#include "win32/ReplaceFile.h"

#include "support/FileSizeLimit.h"
#include "support/FifosAndDevices.h"
#include "support/TestRoot.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Win32File : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        platform::MachineRoot(); // makes drive_c and drive_d
    }

    // The Linux path of a path on drive C.
    std::string OnC(const std::string& relative) const { return RootPath("drive_c/" + relative); }

    void MakeFile(const std::string& relative, const std::string& bytes) {
        ASSERT_TRUE(testsupport::WriteFileBytes(OnC(relative), bytes));
    }

    void MakeFolder(const std::string& relative) {
        ASSERT_EQ(mkdir(OnC(relative).c_str(), 0777), 0) << relative;
    }

    static bool Exists(const std::string& linuxPath) {
        struct stat info;
        return lstat(linuxPath.c_str(), &info) == 0;
    }

    // The names in a folder, to see that no temporary file was left behind.
    static std::vector<std::string> Names(const std::string& linuxFolder) {
        std::vector<std::string> names;
        if (DIR* dir = opendir(linuxFolder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }

    static HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    }
};

TEST_F(Win32File, CreateFileFollowsEachDisposition) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        std::string contentAfter; // what the file holds afterwards ("-" when absent)
    };
    const Case cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << " exists " << c.exists);
        unlink(OnC("f.bin").c_str());
        if (c.exists)
            MakeFile("f.bin", "old");
        SetLastError(12345);
        HANDLE h = Open("C:\\f.bin", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        if (c.contentAfter == "-") {
            EXPECT_FALSE(Exists(OnC("f.bin")));
        } else {
            EXPECT_EQ(testsupport::ReadFileBytes(OnC("f.bin")), c.contentAfter);
        }
    }
}

TEST_F(Win32File, ReadsWritesAndMovesThePointerOnTheMappedFile) {
    ASSERT_TRUE(CreateDirectoryA("C:/Pelorant", nullptr));
    HANDLE h = Open("C:/Pelorant/data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("Pelorant/data.bin")), "hello world");

    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);

    char buffer[16] = {};
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    ASSERT_TRUE(ReadFile(h, buffer, 5, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "hello");
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_CURRENT), 6u);
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "world");
    // At the end a read succeeds with nothing.
    ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 0u);

    // Before the start: refused, and the pointer stays.
    EXPECT_EQ(SetFilePointer(h, -12, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 11u);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // 64-bit positions through the high part: extend a sparse file to 5 GiB, then cut it.
    LONG moveHigh = 1;
    EXPECT_EQ(SetFilePointer(h, 0x40000000, &moveHigh, FILE_BEGIN), 0x40000000u);
    EXPECT_EQ(moveHigh, 1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, &high), 0x40000000u);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 3u);

    // A positioned read through an OVERLAPPED leaves the pointer after what it read.
    OVERLAPPED at = {};
    at.Offset = 1;
    ASSERT_TRUE(ReadFile(h, buffer, 8, &done, &at));
    EXPECT_EQ(std::string(buffer, done), "el");
    EXPECT_EQ(at.InternalHigh, 2u);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u);
    at.Offset = 3;
    EXPECT_FALSE(ReadFile(h, buffer, 8, &done, &at));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Win32File, HandlesKeepToTheirAccessAndKind) {
    MakeFile("f.txt", "abc");
    HANDLE reader =
        Open("C:/f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    HANDLE writer =
        Open("C:/f.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    char buffer[4];
    DWORD done = 7;

    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    for (HANDLE notAFile : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_FALSE(ReadFile(notAFile, buffer, 1, &done, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GetFileSize(notAFile, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_FALSE(ReadFile(reader, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(writer));
    CloseHandle(event);

    // Delete on close: the file goes with the last handle.
    HANDLE temporary = Open("C:/gone.tmp", GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                            FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(temporary, INVALID_HANDLE_VALUE);
    HANDLE second = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(nullptr, temporary, nullptr, &second, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(CloseHandle(temporary));
    EXPECT_TRUE(Exists(OnC("gone.tmp")));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_FALSE(Exists(OnC("gone.tmp")));
}

TEST_F(Win32File, CreateFileFailsWhereTheMachineHasNoFile) {
    MakeFolder("taken");
    MakeFile("plain", "x");
    struct Case {
        const char* path;
        DWORD access;
        DWORD disposition;
        DWORD flags;
        DWORD error;
    };
    const Case cases[] = {
        // A directory stands where the file should be.
        {"C:/taken", GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {"C:/taken", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_ACCESS_DENIED},
        {"C:/taken", GENERIC_WRITE, OPEN_ALWAYS, 0, ERROR_ACCESS_DENIED},
        {"C:/taken", GENERIC_WRITE, CREATE_NEW, 0, ERROR_FILE_EXISTS},
        {"C:/missing/x", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {"C:/missing/x", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {"C:/plain/x", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        // No drive Q on this machine; drive roots are no files.
        {"Q:/x", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {"Q:", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {"C:", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_ACCESS_DENIED},
        {"\\\\server\\share\\x", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {nullptr, GENERIC_READ, OPEN_EXISTING, 0, ERROR_INVALID_PARAMETER},
        {"C:/plain", GENERIC_READ, 0, 0, ERROR_INVALID_PARAMETER},
        {"C:/plain", GENERIC_READ, 6, 0, ERROR_INVALID_PARAMETER},
        {"C:/plain", GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER},
        {"C:/plain", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        EXPECT_EQ(Open(c.path, c.access, 0, c.disposition, c.flags), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(Exists(RootPath("drive_q")));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("plain")), "x");
}

TEST_F(Win32File, AnsiNamesReachTheirUtf8Files) {
    // 0x95 0x5C is U+661E: its second byte is a backslash and must not split the name.
    HANDLE h = Open("C:\\\x95\x5C.txt", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Exists(OnC("\u661E.txt")));
    EXPECT_EQ(Names(OnC("")).size(), 1u);

    ASSERT_TRUE(CreateDirectoryA("C:/\xC4\xE3\xBA\xC3", nullptr)); // 你好
    EXPECT_EQ(GetFileAttributesA("C:/\xC4\xE3\xBA\xC3"),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(Exists(OnC("你好")));
    ASSERT_TRUE(CopyFileA("C:\\\x95\x5C.txt", "C:\\\xC4\xE3\xBA\xC3\\\x95\x5C.txt", TRUE));
    EXPECT_TRUE(Exists(OnC("你好/\u661E.txt")));
}

// A name Windows refuses (a name the ANSI code page could not hold arrives with '?' in it) is
// ERROR_INVALID_NAME for every file call, and nothing is made, changed or removed, not even a
// Linux file that happens to carry that name.
TEST_F(Win32File, EveryCallRefusesANameWindowsRefusesAndTouchesNothing) {
    MakeFile("good", "the good file");
    MakeFolder("folder");
    // What each refused name would have named as a Linux path.
    MakeFile("a?b", "a file of a Linux name");
    MakeFile("a*b", "a file of a Linux name");
    MakeFile("x:y", "a file of a Linux name");
    MakeFolder("folder/d?r");
    std::vector<std::string> before = Names(OnC(""));
    std::sort(before.begin(), before.end());

    struct Call {
        const char* what;
        std::function<bool(const char*)> refused; // true when the call failed as it should
    };
    auto invalid = [] { return GetLastError() == static_cast<DWORD>(ERROR_INVALID_NAME); };
    auto opened = [&](const char* name, DWORD access, DWORD disposition) {
        HANDLE h = Open(name, access, FILE_SHARE_READ, disposition);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return h == INVALID_HANDLE_VALUE && invalid();
    };
    const Call calls[] = {
        {"CreateFile to write",
         [&](const char* n) { return opened(n, GENERIC_WRITE, CREATE_ALWAYS); }},
        {"CreateFile to read",
         [&](const char* n) { return opened(n, GENERIC_READ, OPEN_EXISTING); }},
        {"CopyFile onto it",
         [&](const char* n) { return !CopyFileA("C:/good", n, FALSE) && invalid(); }},
        {"CopyFile from it",
         [&](const char* n) { return !CopyFileA(n, "C:/new", FALSE) && invalid(); }},
        {"MoveFile onto it", [&](const char* n) { return !MoveFileA("C:/good", n) && invalid(); }},
        {"MoveFile from it", [&](const char* n) { return !MoveFileA(n, "C:/new") && invalid(); }},
        {"DeleteFile", [&](const char* n) { return !DeleteFileA(n) && invalid(); }},
        {"CreateDirectory",
         [&](const char* n) { return !CreateDirectoryA(n, nullptr) && invalid(); }},
        {"RemoveDirectory", [&](const char* n) { return !RemoveDirectoryA(n) && invalid(); }},
        {"GetFileAttributes",
         [&](const char* n) {
             return GetFileAttributesA(n) == INVALID_FILE_ATTRIBUTES && invalid();
         }},
        {"the runtime's fopen",
         [&](const char* n) {
             FILE* f = platform::crt::fopen(n, "w");
             if (f)
                 std::fclose(f);
             return !f && errno == EINVAL && invalid();
         }},
        {"_access", [&](const char* n) { return _access(n, 0) == -1; }},
        {"_unlink", [&](const char* n) { return _unlink(n) == -1 && errno == EINVAL; }},
        {"_mkdir", [&](const char* n) { return _mkdir(n) == -1 && errno == EINVAL; }},
        {"a file replaced whole",
         [&](const char* n) { return !platform::ReplaceFileContentsA(n, "new", 3) && invalid(); }},
        {"an ordinary file removed",
         [&](const char* n) { return !platform::RemoveOrdinaryFileA(n) && invalid(); }},
    };
    const char* names[] = {"C:/a?b",        "C:/a*b", "c:x:y",  "C:\\x:y",
                           "C:/folder/d?r", "C:/a<b", "C:/a|b", "C:/a\"b"};
    for (const Call& call : calls) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(call.what) + " " + name);
            SetLastError(ERROR_SUCCESS);
            errno = 0;
            EXPECT_TRUE(call.refused(name));
        }
    }
    std::vector<std::string> after = Names(OnC(""));
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("good")), "the good file");
    for (const char* linuxName : {"a?b", "a*b", "x:y"})
        EXPECT_EQ(testsupport::ReadFileBytes(OnC(linuxName)), "a file of a Linux name");
    EXPECT_EQ(Names(OnC("folder")), std::vector<std::string>{"d?r"});

    // The drive's own colon is no stray one.
    HANDLE h = Open("c:relative", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Exists(OnC("relative")));
}

TEST_F(Win32File, AttributesDescribeWhatIsThere) {
    MakeFolder("dir");
    MakeFile("file", "x");
    MakeFile("locked", "x");
    ASSERT_EQ(chmod(OnC("locked").c_str(), 0444), 0);
    struct Case {
        const char* path;
        DWORD attributes;
        DWORD error;
    };
    const Case cases[] = {
        {"C:/dir", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"C:\\dir\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"C:/file", FILE_ATTRIBUTE_NORMAL, 0},
        {"C:/locked", FILE_ATTRIBUTE_READONLY, 0},
        {"C:", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"d:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"Q:", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"Q:/file", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"C:/absent", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"C:/absent/file", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"C:/file/inner", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesA(c.path), c.attributes) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

// A read-only file keeps its attribute whoever runs, root included.
TEST_F(Win32File, ReadOnlyFilesRefuseChange) {
    HANDLE h = Open("C:/ro", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "kept", 4, &done, nullptr)); // the creating handle may write
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesA("C:/ro"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    MakeFile("src", "new");

    EXPECT_EQ(Open("C:/ro", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Open("C:/ro", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("C:/ro"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileA("C:/src", "C:/ro", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("ro")), "kept");

    h = Open("C:/ro", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(Win32File, ShareModesGovernOpensOfTheSameFile) {
    MakeFile("shared", "data");
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const Case cases[] = {
        {R, SR, R, SR, true},
        {R, SR, W, SR | SW, false}, // the first does not let others write
        {R, 0, R, SR, false},
        {W, SR, R, SR, false}, // the second does not let the first keep writing
        {W, SR, R, SR | SW, true},
        {R | W, SR | SW, R | W, SR | SW, true},
        {0, 0, R | W, 0, true}, // an open for attributes only meets no sharing
        {R | W, 0, 0, 0, true},
    };
    // The same file under another spelling is the same file.
    const std::string linuxSpelling = OnC("shared");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        HANDLE first = Open("C:/shared", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(linuxSpelling.c_str(), c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
        CloseHandle(first);
    }

    // Deleting or renaming needs the holder to share deletion; a copy needs it to share reading.
    HANDLE held = Open("C:/shared", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(DeleteFileA("C:/shared"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileA("C:/shared", "C:/moved"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(CopyFileA("C:/shared", "C:/copy", FALSE));
    CloseHandle(held);
    held = Open("C:/shared", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_FALSE(CopyFileA("C:/shared", "C:/copy", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(held);
    held = Open("C:/shared", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    EXPECT_TRUE(MoveFileA("C:/shared", "C:/moved"));
    EXPECT_TRUE(DeleteFileA("C:/moved"));
    CloseHandle(held);
}

TEST_F(Win32File, DirectoriesAreMadeAndRemovedOneLevelAtATime) {
    MakeFile("file", "x");
    struct Step {
        const char* what;
        BOOL (*call)(LPCSTR);
        const char* path;
        bool succeeds;
        DWORD error;
    };
    auto create = [](LPCSTR path) { return CreateDirectoryA(path, nullptr); };
    const Step steps[] = {
        {"create", create, "C:/Pelorant", true, 0},
        {"create", create, "C:\\Pelorant\\", false, ERROR_ALREADY_EXISTS},
        {"create", create, "C:/file", false, ERROR_ALREADY_EXISTS},
        {"create", create, "C:/a/b", false, ERROR_PATH_NOT_FOUND},
        {"create", create, "C:", false, ERROR_ALREADY_EXISTS},
        {"create", create, "Q:", false, ERROR_PATH_NOT_FOUND},
        {"create", create, "Q:/x", false, ERROR_PATH_NOT_FOUND},
        {"create", create, "C:/Pelorant/inner", true, 0},
        {"remove", RemoveDirectoryA, "C:/Pelorant", false, ERROR_DIR_NOT_EMPTY},
        {"remove", RemoveDirectoryA, "C:/file", false, ERROR_DIRECTORY},
        {"remove", RemoveDirectoryA, "C:/absent", false, ERROR_FILE_NOT_FOUND},
        {"remove", RemoveDirectoryA, "C:/", false, ERROR_ACCESS_DENIED},
        {"remove", RemoveDirectoryA, "C:/Pelorant/inner", true, 0},
        {"remove", RemoveDirectoryA, "C:/Pelorant", true, 0},
        {"delete", DeleteFileA, "C:/file", true, 0},
        {"delete", DeleteFileA, "C:/file", false, ERROR_FILE_NOT_FOUND},
        {"delete", DeleteFileA, "C:/absent/file", false, ERROR_PATH_NOT_FOUND},
        {"delete", DeleteFileA, "D:", false, ERROR_ACCESS_DENIED},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.what << " " << s.path);
        SetLastError(0);
        EXPECT_EQ(s.call(s.path) != FALSE, s.succeeds);
        if (!s.succeeds) {
            EXPECT_EQ(GetLastError(), s.error);
        }
    }
    MakeFolder("folder");
    EXPECT_FALSE(DeleteFileA("C:/folder"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Exists(RootPath("drive_c")));
    EXPECT_TRUE(Exists(RootPath("drive_d")));
    EXPECT_FALSE(Exists(RootPath("drive_q")));
    EXPECT_FALSE(Exists(OnC("Pelorant")));
}

TEST_F(Win32File, CopyingAFileOntoItselfFailsAndKeepsIt) {
    MakeFolder("Pelorant");
    MakeFile("Pelorant/a.mp3", "precious");
    ASSERT_EQ(symlink(OnC("Pelorant/a.mp3").c_str(), OnC("link.mp3").c_str()), 0);
    ASSERT_EQ(link(OnC("Pelorant/a.mp3").c_str(), OnC("hard.mp3").c_str()), 0);
    const std::string linuxSpelling = OnC("Pelorant/a.mp3");
    const std::string spellings[] = {
        "C:/Pelorant/a.mp3",   "C:\\Pelorant\\a.mp3", "c:/pelorant/../Pelorant/a.mp3",
        "C:/Pelorant/./a.mp3", linuxSpelling,         "C:/link.mp3",
        "C:\\hard.mp3",
    };
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        EXPECT_FALSE(CopyFileA("C:/Pelorant/a.mp3", spelling.c_str(), FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(CopyFileA(spelling.c_str(), "C:/Pelorant/a.mp3", TRUE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
        EXPECT_EQ(testsupport::ReadFileBytes(linuxSpelling), "precious");
    }
    EXPECT_EQ(Names(OnC("Pelorant")), std::vector<std::string>{"a.mp3"});
}

TEST_F(Win32File, CopyOverwritesOnlyWhenAllowed) {
    MakeFile("src", "source bytes");
    ASSERT_EQ(chmod(OnC("src").c_str(), 0640), 0);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, OnC("src").c_str(), old, 0), 0);
    MakeFile("dst", "destination");

    EXPECT_FALSE(CopyFileA("C:/src", "C:/dst", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("dst")), "destination");

    EXPECT_TRUE(CopyFileA("C:/src", "C:/dst", FALSE));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("dst")), "source bytes");
    EXPECT_TRUE(CopyFileA("C:/src", "C:/new", TRUE));
    struct stat copied;
    ASSERT_EQ(stat(OnC("new").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, 0640u);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("src")), "source bytes");

    // A destination that is a link: the file it names receives the copy, the link stays.
    MakeFile("target", "old");
    ASSERT_EQ(symlink(OnC("target").c_str(), OnC("alias").c_str()), 0);
    EXPECT_TRUE(CopyFileA("C:/src", "C:/alias", FALSE));
    struct stat alias;
    ASSERT_EQ(lstat(OnC("alias").c_str(), &alias), 0);
    EXPECT_TRUE(S_ISLNK(alias.st_mode));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("target")), "source bytes");

    MakeFolder("folder");
    struct Case {
        const char* from;
        const char* to;
        DWORD error;
    };
    const Case cases[] = {
        {"C:/absent", "C:/x", ERROR_FILE_NOT_FOUND},
        {"C:/absent/y", "C:/x", ERROR_PATH_NOT_FOUND},
        {"C:/folder", "C:/x", ERROR_ACCESS_DENIED},
        {"C:/src", "C:/folder", ERROR_ACCESS_DENIED},
        {"C:/src", "C:/absent/x", ERROR_PATH_NOT_FOUND},
        {"C:/src", "Q:/x", ERROR_PATH_NOT_FOUND},
        {"C:/src", "Q:", ERROR_PATH_NOT_FOUND},
        {"C:/src", "D:", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_FALSE(CopyFileA(c.from, c.to, FALSE));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(Exists(RootPath("drive_q")));
    EXPECT_TRUE(Names(OnC("folder")).empty());
}

// Only ordinary files are ever replaced or opened: a FIFO, a device node or a folder at the
// destination (or behind a link there) stays exactly what it was, and no open waits on a FIFO.
class Win32SpecialFile : public Win32File,
                         public testing::WithParamInterface<testsupport::SpecialKind> {
protected:
    // Makes C:/x/<name> of the parameter's kind; false (the test skipped) when it cannot.
    bool MakeSpecialOnC(const std::string& name) {
        if (!Exists(OnC("x")))
            MakeFolder("x");
        return testsupport::MakeSpecial(OnC("x/" + name), GetParam());
    }
};

TEST_P(Win32SpecialFile, CopyRefusesTheDestinationAndLeavesItAsItWas) {
    if (!MakeSpecialOnC("node"))
        GTEST_SKIP() << "cannot make a " << testsupport::NameOf(GetParam()) << " here";
    ASSERT_EQ(symlink(OnC("x/node").c_str(), OnC("x/link").c_str()), 0);
    MakeFile("x/recording.mp3", "recording");
    const std::string before = testsupport::KindAt(OnC("x/node"));
    for (const char* destination : {"C:/x/node", "C:\\x\\link"}) {
        SCOPED_TRACE(destination);
        testsupport::FifoRelease release(OnC("x/node"));
        EXPECT_FALSE(CopyFileA("C:/x/recording.mp3", destination, FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(release.Released());
    }
    EXPECT_EQ(testsupport::KindAt(OnC("x/node")), before);
    EXPECT_EQ(testsupport::KindAt(OnC("x/link")), "link");
    std::vector<std::string> names = Names(OnC("x"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link", "node", "recording.mp3"}));
}

TEST_P(Win32SpecialFile, OpenAndCopyFromItFailAtOnce) {
    if (!MakeSpecialOnC("node"))
        GTEST_SKIP() << "cannot make a " << testsupport::NameOf(GetParam()) << " here";
    const std::string before = testsupport::KindAt(OnC("x/node"));
    struct Case {
        DWORD access;
        DWORD disposition;
    };
    const Case cases[] = {{GENERIC_READ, OPEN_EXISTING},
                          {GENERIC_WRITE, OPEN_EXISTING},
                          {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
                          {GENERIC_WRITE, CREATE_ALWAYS},
                          {GENERIC_WRITE, TRUNCATE_EXISTING}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.access << " " << c.disposition);
        testsupport::FifoRelease release(OnC("x/node"));
        HANDLE h = Open("C:/x/node", c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, c.disposition);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_FALSE(release.Released());
    }
    {
        testsupport::FifoRelease release(OnC("x/node"));
        EXPECT_FALSE(CopyFileA("C:/x/node", "C:/x/copy", FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(release.Released());
    }
    EXPECT_FALSE(Exists(OnC("x/copy")));
    EXPECT_EQ(testsupport::KindAt(OnC("x/node")), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Win32SpecialFile,
                         testing::Values(testsupport::SpecialKind::Fifo,
                                         testsupport::SpecialKind::NullDevice,
                                         testsupport::SpecialKind::Folder),
                         [](const testing::TestParamInfo<testsupport::SpecialKind>& info) {
                             std::string name = testsupport::NameOf(info.param);
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// A copy that cannot be finished leaves the destination it would have replaced untouched.
TEST_F(Win32File, FailedCopyKeepsTheExistingDestination) {
    MakeFile("big", std::string(100000, 'b'));
    MakeFile("dst", "precious");
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(CopyFileA("C:/big", "C:/dst", FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("dst")), "precious");
    std::vector<std::string> names = Names(OnC(""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big", "dst"}));
}

TEST_F(Win32File, WritesBeyondTheFileSizeLimitReportAFullDisk) {
    HANDLE h = Open("C:/out", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string data(10000, 'x');
    DWORD done = 0;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }
    EXPECT_EQ(done, 4096u);
    CloseHandle(h);
}

TEST_F(Win32File, MoveRenamesButNeverReplaces) {
    MakeFile("a", "first");
    MakeFile("b", "second");
    MakeFolder("dir");
    MakeFile("dir/inner", "x");

    EXPECT_FALSE(MoveFileA("C:/a", "C:/b"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("a")), "first");
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("b")), "second");
    EXPECT_FALSE(MoveFileA("C:/a", "C:/a"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    EXPECT_TRUE(MoveFileA("C:/a", "D:\\renamed"));
    EXPECT_FALSE(Exists(OnC("a")));
    EXPECT_EQ(testsupport::ReadFileBytes(RootPath("drive_d/renamed")), "first");
    EXPECT_TRUE(MoveFileA("C:/dir", "C:/moved"));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("moved/inner")), "x");

    struct Case {
        const char* from;
        const char* to;
        DWORD error;
    };
    const Case cases[] = {
        {"C:/absent", "C:/x", ERROR_FILE_NOT_FOUND}, {"C:/b", "C:/absent/x", ERROR_PATH_NOT_FOUND},
        {"C:/b", "Q:/x", ERROR_PATH_NOT_FOUND},      {"C:/b", "C:", ERROR_ALREADY_EXISTS},
        {"C:/b", "Q:", ERROR_PATH_NOT_FOUND},        {"C:", "C:/x", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_FALSE(MoveFileA(c.from, c.to));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(Exists(RootPath("drive_q")));
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("b")), "second");
}

// A file moves to another file system by copy and delete; a directory cannot.
TEST_F(Win32File, MoveAcrossFileSystemsCopiesFiles) {
    const std::string elsewhere = "/dev/shm";
    struct stat shm, root;
    if (stat(elsewhere.c_str(), &shm) != 0 || stat(Root().c_str(), &root) != 0 ||
        shm.st_dev == root.st_dev)
        GTEST_SKIP() << "no second file system at " << elsewhere;
    std::string folder = elsewhere + "/sonavel-move-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    MakeFile("a", "content");
    MakeFolder("dir");

    EXPECT_TRUE(MoveFileA("C:/a", (folder + "/a").c_str()));
    EXPECT_FALSE(Exists(OnC("a")));
    EXPECT_EQ(testsupport::ReadFileBytes(folder + "/a"), "content");
    EXPECT_FALSE(MoveFileA("C:/dir", (folder + "/dir").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
    EXPECT_TRUE(Exists(OnC("dir")));
    testsupport::RemoveTree(folder);
}

TEST_F(Win32File, PipeHandlesReadWhatIsThereAndReportTheirEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    HANDLE readEnd = platform::InsertHandle(std::make_shared<platform::File>(fds[0], GENERIC_READ));
    HANDLE writeEnd =
        platform::InsertHandle(std::make_shared<platform::File>(fds[1], GENERIC_WRITE));
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "abc", 3, &done, nullptr));
    char buffer[16];
    ASSERT_TRUE(ReadFile(readEnd, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "abc");
    CloseHandle(writeEnd);
    EXPECT_FALSE(ReadFile(readEnd, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(readEnd);
}

// Opens, closes and share checks from several threads keep one consistent table.
TEST_F(Win32File, ConcurrentOpensKeepTheShareTableConsistent) {
    MakeFile("common", "x");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string own = "C:/own" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                HANDLE common = CreateFileA("C:/common", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
                HANDLE mine =
                    CreateFileA(own.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                if (common == INVALID_HANDLE_VALUE || mine == INVALID_HANDLE_VALUE)
                    ++failures;
                CloseHandle(mine);
                CloseHandle(common);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every open was given back: an exclusive open succeeds now.
    HANDLE exclusive = Open("C:/common", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
}

} // namespace
