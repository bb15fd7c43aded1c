/*
 * Tests the runtime-style file calls (fopen and its stream functions, _access, _mkdir, _unlink) on
 * Windows paths against real files below a temporary root. MakeFile and Bytes go to the host file
 * directly, so a test can compare what is stored with what a stream delivers. Text mode stores LF
 * as CR LF and reverses that on reading, while positions count stored bytes; much of the
 * arithmetic here follows from this. The error tests compare errno with the value the Windows
 * runtime would give, which is not always the host's own.
 */
#include "win32/Windows.h"

#include "support/FileSizeLimit.h"
#include "support/FifosAndDevices.h"
#include "support/TestRoot.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::crt::fopen;

class CrtFile : public testsupport::TempRootTest {
protected:
    // The drive directories must exist before a test starts, because the helpers write below
    // drive_c without going through the runtime calls.
    void SetUp() override {
        TempRootTest::SetUp();
        platform::MachineRoot(); // makes drive_c and drive_d
    }

    std::string OnC(const std::string& relative) const { return RootPath("drive_c/" + relative); }

    // Stores the bytes as given, with no newline translation. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void MakeFile(const std::string& relative, const std::string& bytes) {
        ASSERT_TRUE(testsupport::WriteFileBytes(OnC(relative), bytes));
    }

    std::string Bytes(const std::string& relative) const {
        return testsupport::ReadFileBytes(OnC(relative));
    }

    // Everything a stream gives from where it stands, through fgetc.
    static std::string Rest(FILE* f) {
        std::string out;
        // c is an int so that a byte 0xFF is not mistaken for EOF.
        for (int c; (c = fgetc(f)) != EOF;)
            out += static_cast<char>(c);
        return out;
    }
};

TEST_F(CrtFile, TextModeStoresNewlinesAsCrLf) {
    ASSERT_EQ(_mkdir("C:/Pelorant"), 0);
    FILE* f = fopen("C:/Pelorant/volumSet", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fprintf(f, "%d\n", 3), 2); // the count is of characters given, not bytes stored
    EXPECT_EQ(fputs("a\nb\r\n", f), 1);
    EXPECT_EQ(fwrite("\n\n", 1, 2, f), 2u);
    EXPECT_EQ(fclose(f), 0);
    // Each LF gains a CR even when one already stands before it, so "b\r\n" is stored as
    // "b\r\r\n".
    EXPECT_EQ(Bytes("Pelorant/volumSet"), "3\r\na\r\nb\r\r\n\r\n\r\n");

    f = fopen("C:/Pelorant/volumSet", "r");
    ASSERT_NE(f, nullptr);
    char line[16];
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    EXPECT_STREQ(line, "3\n");
    // Reading removes just the CR next to each LF, so "b\r\r\n" becomes the "b\r\n" that was
    // written.
    EXPECT_EQ(Rest(f), "a\nb\r\n\n\n");
    fclose(f);
}

TEST_F(CrtFile, TextModeReadsCrLfBackAsLf) {
    struct Case {
        std::string stored;
        std::string read;
    };
    // In "\r\r\n\n" the first CR stays, the CR LF becomes one LF and the last LF is kept. In the
    // long cases 4095 letters and a CR fill 4096 bytes, so the LF comes after that boundary; with
    // nothing after it the CR must still be delivered.
    const Case cases[] = {
        {"line1\r\nline2\r\n", "line1\nline2\n"},
        {"lone\rcr\r", "lone\rcr\r"}, // a CR without LF stays
        {"\r\r\n\n", "\r\n\n"},
        {"unix\nlines", "unix\nlines"},
        {"ab\x1A"
         "cd",
         "ab"}, // Ctrl-Z ends text input
        // A CR LF split across the stream's read-ahead is still one newline.
        {std::string(4095, 'a') + "\r\nb", std::string(4095, 'a') + "\nb"},
        {std::string(4095, 'a') + "\r", std::string(4095, 'a') + "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.substr(0, 16));
        MakeFile("t.txt", c.stored);
        FILE* f = fopen("C:/t.txt", "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Rest(f), c.read);
        fclose(f);

        // fread sees the same text; binary mode sees the bytes.
        f = fopen("C:/t.txt", "rt");
        // One byte more than is stored is requested, so fread has to stop at the end of the text,
        // and the block is cut to the count it returns.
        std::string block(c.stored.size() + 1, '\0');
        block.resize(fread(&block[0], 1, block.size(), f));
        EXPECT_EQ(block, c.read);
        fclose(f);
        f = fopen("C:/t.txt", "rb");
        EXPECT_EQ(Rest(f), c.stored);
        fclose(f);
    }
}

TEST_F(CrtFile, PositionsAreByteOffsetsInTheFile) {
    MakeFile("log.txt", "line1\r\nline2\r\nend");
    FILE* f = fopen("C:/log.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[32];
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    // fgets delivered six characters, but "line1\r\n" takes seven bytes in the file.
    EXPECT_EQ(ftell(f), 7);
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    EXPECT_EQ(ftell(f), 14);
    ASSERT_EQ(fseek(f, 7, SEEK_SET), 0);
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    EXPECT_STREQ(line, "line2\n");
    ASSERT_EQ(fseek(f, -3, SEEK_END), 0);
    EXPECT_EQ(Rest(f), "end");
    // The stream stands at the end, 7 + 7 + 3 = 17, so moving back 100 would pass the start and is
    // refused.
    EXPECT_NE(fseek(f, -100, SEEK_CUR), 0);
    fclose(f);

    // The size rule of the diagnostics log: open to append, seek to the end, take the position.
    f = fopen("C:/log.txt", "w");
    // Each newline is stored as two bytes, so 500001 of them make 1000002.
    const std::string newlines(500001, '\n');
    ASSERT_EQ(fwrite(newlines.data(), 1, newlines.size(), f), newlines.size());
    fclose(f);
    f = fopen("C:/log.txt", "a");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(ftell(f), 1000002);
    // "x\n" adds three bytes, and ftell must count them before the stream is closed.
    fputs("x\n", f);
    EXPECT_EQ(ftell(f), 1000005);
    fclose(f);
    struct stat info;
    ASSERT_EQ(stat(OnC("log.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 1000005);

    // Reopening with "w" empties it.
    f = fopen("C:/log.txt", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(Bytes("log.txt"), "");
}

TEST_F(CrtFile, AppendAndUpdateModesWriteWhereWindowsDoes) {
    MakeFile("a.txt", "one\r\n");
    FILE* f = fopen("C:/a.txt", "a+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Rest(f), "one\n");
    // Sets the position to the start, so a write that followed it would overwrite "one".
    ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
    fputs("two\n", f); // appended whatever the position
    // C requires a positioning call between writing and reading on an update stream.
    ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(Rest(f), "one\ntwo\n");
    fclose(f);
    EXPECT_EQ(Bytes("a.txt"), "one\r\ntwo\r\n");

    // Read a line, then write in place: the write lands after the bytes of that line.
    f = fopen("C:/a.txt", "r+");
    ASSERT_NE(f, nullptr);
    char line[16];
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    // Moving by 0 keeps the place but is required when going from reading to writing. The line
    // took 5 bytes, so "TW" replaces bytes 5 and 6 whatever the stream had read ahead.
    ASSERT_EQ(fseek(f, 0, SEEK_CUR), 0);
    fputs("TW", f);
    fclose(f);
    EXPECT_EQ(Bytes("a.txt"), "one\r\nTWo\r\n");

    f = fopen("C:/b.bin", "wb+");
    ASSERT_NE(f, nullptr);
    fputs("raw\n", f);
    // Binary mode adds no CR, so four characters are four bytes.
    EXPECT_EQ(ftell(f), 4);
    rewind(f);
    EXPECT_EQ(Rest(f), "raw\n");
    fclose(f);
    EXPECT_EQ(Bytes("b.bin"), "raw\n");
}

TEST_F(CrtFile, OpenFailsWithTheRuntimesErrors) {
    ASSERT_EQ(mkdir(OnC("taken").c_str(), 0777), 0);
    MakeFile("locked", "x");
    ASSERT_EQ(chmod(OnC("locked").c_str(), 0444), 0);
    struct Case {
        const char* path;
        const char* mode;
        int error;
    };
    // A missing parent gives ENOENT, and so does a file used as a directory, where a POSIX open
    // reports ENOTDIR. A mode must begin with r, w or a and may add one '+' and either b or t;
    // "rw", "r++" and "wbt" break that and give EINVAL.
    const Case cases[] = {
        // A directory in the file's place.
        {"C:/taken", "w", EACCES},    {"C:/taken", "a", EACCES},   {"C:/taken", "r", EACCES},
        {"C:/taken", "r+b", EACCES},  {"C:/absent", "r", ENOENT},  {"C:/absent/x", "w", ENOENT},
        {"C:/locked/x", "w", ENOENT}, {"Q:/x", "w", ENOENT}, // no drive Q
        {"Q:", "w", ENOENT},          {"C:", "r", EACCES},         {"C:/locked", "w", EACCES},
        {"C:/locked", "a", EACCES},   {"C:/locked", "r+", EACCES}, {"C:/x", "", EINVAL},
        {"C:/x", "x", EINVAL},        {"C:/x", "rw", EINVAL},      {"C:/x", "r++", EINVAL},
        {"C:/x", "wbt", EINVAL},      {nullptr, "r", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.path ? c.path : "null") << " " << c.mode);
        // Successful calls need not reset errno, so a value left by the previous case could pass
        // for this one.
        errno = 0;
        FILE* f = fopen(c.path, c.mode);
        EXPECT_EQ(f, nullptr);
        if (f)
            fclose(f);
        EXPECT_EQ(errno, c.error);
    }
    // The failed opens on drive Q must not have created a directory for it.
    EXPECT_NE(access(RootPath("drive_q").c_str(), F_OK), 0);
    FILE* f = fopen("C:/locked", "r");
    EXPECT_NE(f, nullptr);
    fclose(f);
}

// volumSet and errorDebug.log open through here: a FIFO or a device in a file's place is
// refused at once in every mode, and stays what it was.
TEST_F(CrtFile, OpenRefusesFifosAndDevicesWithoutWaiting) {
    for (testsupport::SpecialKind kind :
         {testsupport::SpecialKind::Fifo, testsupport::SpecialKind::NullDevice}) {
        SCOPED_TRACE(testsupport::NameOf(kind));
        const std::string node = OnC("node");
        if (!testsupport::MakeSpecial(node, kind))
            continue; // no device nodes without the right to make them
        // A link to the node is tried as well, so checking only the name itself for a special file
        // would not be enough.
        ASSERT_EQ(symlink(node.c_str(), OnC("link").c_str()), 0);
        const std::string before = testsupport::KindAt(node);
        for (const char* path : {"C:/node", "C:/link"}) {
            for (const char* mode : {"r", "w", "a", "r+", "a+", "wb"}) {
                SCOPED_TRACE(testing::Message() << path << " " << mode);
                // Opening one end of a FIFO normally waits for the other, so this must be in place
                // before fopen runs.
                testsupport::FifoRelease release(node);
                errno = 0;
                FILE* f = fopen(path, mode);
                EXPECT_EQ(f, nullptr);
                // Read before fclose, which could change errno.
                EXPECT_EQ(errno, EACCES);
                if (f)
                    fclose(f);
                EXPECT_FALSE(release.Released());
            }
        }
        // A write mode that had replaced the node with a regular file would show up here.
        EXPECT_EQ(testsupport::KindAt(node), before);
        // Both names are removed so that the next kind can be made at the same paths.
        unlink(OnC("link").c_str());
        unlink(node.c_str());
    }
}

TEST_F(CrtFile, AnsiNamesReachTheirUtf8Files) {
    // The 0x5C is the second byte of a character, not a separator; splitting the path byte by byte
    // would look for a directory instead. On the host the file carries the UTF-8 name.
    FILE* f = fopen("C:\\\x95\x5C.txt", "w"); // U+661E, second byte 0x5C
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(Bytes("\u661E.txt"), "x");
    EXPECT_EQ(_access("C:/\x95\x5C.txt", 0), 0);
}

TEST_F(CrtFile, WritesBeyondTheFileSizeLimitFail) {
    const std::string data(2000, 'a');
    for (const char* mode : {"w", "wb"}) {
        SCOPED_TRACE(mode);
        FILE* f = fopen("C:/big", mode);
        ASSERT_NE(f, nullptr);
        {
            // Set after the open and confined to this block, so the close and the check of the
            // size run after it has ended.
            FileSizeLimit limit(1000);
            ASSERT_TRUE(limit.Active());
            const size_t written = fwrite(data.data(), 1, data.size(), f);
            const int flushed = fflush(f);
            // Buffering decides where the failure appears: fwrite may take all 2000 bytes and
            // leave it to fflush. The error flag must be set either way.
            EXPECT_TRUE(written < data.size() || flushed != 0);
            EXPECT_TRUE(ferror(f));
        }
        fclose(f);
        // The first 1000 bytes fit and stay; closing must not add the rest once the limit is gone.
        EXPECT_EQ(Bytes("big").size(), 1000u);
    }
}

TEST_F(CrtFile, AccessReportsExistenceAndWritability) {
    MakeFile("file", "x");
    MakeFile("locked", "x");
    ASSERT_EQ(chmod(OnC("locked").c_str(), 0444), 0);
    // The directory has no write permission, yet mode 6 is expected to succeed on it: a directory
    // counts as writable.
    ASSERT_EQ(mkdir(OnC("dir").c_str(), 0555), 0);
    struct Case {
        const char* path;
        int mode;
        int result;
        int error;
    };
    // Mode 0 asks whether the path exists, 2 for writing, 4 for reading and 6 for both; other
    // values such as 1 and 8 give EINVAL. A trailing separator and a bare drive are accepted.
    const Case cases[] = {
        {"C:/file", 0, 0, 0},
        {"C:/file", 2, 0, 0},
        {"C:/file", 4, 0, 0},
        {"C:/file", 6, 0, 0},
        {"C:/locked", 0, 0, 0},
        {"C:/locked", 4, 0, 0},
        {"C:/locked", 2, -1, EACCES},
        {"C:/locked", 6, -1, EACCES},
        {"C:/dir", 6, 0, 0},
        {"C:\\dir\\", 0, 0, 0},
        {"C:", 0, 0, 0},
        {"C:/absent", 0, -1, ENOENT},
        {"C:/file/x", 0, -1, ENOENT},
        {"Q:", 0, -1, ENOENT},
        {"Q:/x", 0, -1, ENOENT},
        {"C:/file", 1, -1, EINVAL},
        {"C:/file", 8, -1, EINVAL},
        {nullptr, 0, -1, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.path ? c.path : "null") << " mode " << c.mode);
        errno = 0;
        EXPECT_EQ(_access(c.path, c.mode), c.result);
        // errno means something only after a failure, so it is not compared for successes.
        if (c.result != 0) {
            EXPECT_EQ(errno, c.error);
        }
    }
}

TEST_F(CrtFile, UnlinkAndMkdirReportTheRuntimesErrors) {
    EXPECT_EQ(_mkdir("C:/dir"), 0);
    errno = 0;
    EXPECT_EQ(_mkdir("C:/dir"), -1);
    EXPECT_EQ(errno, EEXIST);
    // Only the last directory of a path is created; a missing parent is an error.
    EXPECT_EQ(_mkdir("C:/absent/dir"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_unlink("C:/dir"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_unlink("C:/absent"), -1);
    EXPECT_EQ(errno, ENOENT);

    // A file open in the runtime may be read and written by others, but not deleted.
    FILE* f = fopen("C:/dir/open.txt", "w");
    ASSERT_NE(f, nullptr);
    // The stream is open for writing, so this open has to share writing as well as reading.
    HANDLE reader = CreateFileA("C:/dir/open.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    // Closed first, so that the refusals below come from the stream alone.
    CloseHandle(reader);
    // Share mode 0 demands that nobody else has the file open, which conflicts with the stream.
    EXPECT_EQ(CreateFileA("C:/dir/open.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(_unlink("C:/dir/open.txt"), -1);
    EXPECT_EQ(errno, EACCES);
    fclose(f);
    // The same call succeeds once the stream is closed, so it was the open stream that blocked it.
    EXPECT_EQ(_unlink("C:/dir/open.txt"), 0);
    EXPECT_EQ(_access("C:/dir/open.txt", 0), -1);
}

} // namespace
