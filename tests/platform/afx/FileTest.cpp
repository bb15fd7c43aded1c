#include "afx/File.h"
#include "afx/OleException.h"
#include "afx/StdioFile.h"
#include "support/TestRoot.h"
#include "win32/Errors.h"
#include "win32/Path.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class FileTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        platform::MachineRoot(); // makes drive_c
    }
    // The Linux path of a file on drive C.
    std::string OnC(const std::string& name) { return RootPath("drive_c/" + name); }
};

TEST_F(FileTest, ReadStringIntoTwoCharactersReadsOneCharacter) {
    ASSERT_TRUE(testsupport::WriteFileBytes(OnC("volumSet"), "42\r\n"));
    CStdioFile file("C:/volumSet", CFile::modeRead | CFile::typeText);
    char buffer[2] = {'x', 'x'};
    ASSERT_EQ(file.ReadString(buffer, sizeof buffer), buffer);
    EXPECT_EQ(buffer[0], '4');
    EXPECT_EQ(buffer[1], '\0');
    ASSERT_NE(file.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(buffer[0], '2');
}

TEST_F(FileTest, ReadStringStopsAfterTheNewlineAndNullAtTheEnd) {
    ASSERT_TRUE(testsupport::WriteFileBytes(OnC("lines"), "one\r\ntwo"));
    CStdioFile file("C:/lines", CFile::modeRead);
    char buffer[64];
    ASSERT_NE(file.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "one\n");
    ASSERT_NE(file.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "two");
    EXPECT_EQ(file.ReadString(buffer, sizeof buffer), nullptr);

    ASSERT_TRUE(testsupport::WriteFileBytes(OnC("empty"), ""));
    CStdioFile empty("C:/empty", CFile::modeRead);
    buffer[0] = 'x';
    EXPECT_EQ(empty.ReadString(buffer, 2), nullptr);
}

TEST_F(FileTest, ReadStringIntoCStringDropsTheNewline) {
    std::string longLine(300, 'w');
    ASSERT_TRUE(testsupport::WriteFileBytes(OnC("lines"), "first\r\n\r\n" + longLine));
    CStdioFile file("C:/lines", CFile::modeRead);
    CString line;
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(std::string(line), "first");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(std::string(line), "");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(std::string(line), longLine);
    EXPECT_FALSE(file.ReadString(line));
}

TEST_F(FileTest, WriteStringInTextModeStoresCrLf) {
    {
        CStdioFile file;
        ASSERT_TRUE(
            file.Open("C:/volumSet", CFile::modeCreate | CFile::modeWrite | CFile::typeText));
        CString text;
        text.Format("%d\n", 5);
        file.WriteString(text);
        file.Close();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("volumSet")), "5\r\n");

    // modeCreate empties an existing file; typeBinary keeps the newline as it is.
    CStdioFile binary("C:/volumSet", CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    binary.WriteString("1\n");
    binary.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("volumSet")), "1\n");
}

TEST_F(FileTest, ModeNoTruncateAndPlainWriteKeepTheContent) {
    ASSERT_TRUE(testsupport::WriteFileBytes(OnC("log"), "old\r\n"));
    {
        CStdioFile file("C:/log", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        file.WriteString("new\n");
    }
    {
        CStdioFile file("C:/log", CFile::modeWrite);
        file.WriteString("more\n");
    }
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("log")), "old\r\nnew\r\nmore\r\n");
}

TEST_F(FileTest, FailedOpensReportTheCauseOfTheSystemError) {
    ASSERT_EQ(mkdir(OnC("folder").c_str(), 0755), 0);
    struct Case {
        const char* path;
        UINT flags;
        int cause;
        LONG osError;
    } cases[] = {
        {"C:/missing", CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {"C:/no-folder/file", CFile::modeRead, CFileException::badPath, ERROR_PATH_NOT_FOUND},
        {"C:/no-folder/file", CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         ERROR_PATH_NOT_FOUND},
        // A directory where the file should be.
        {"C:/folder", CFile::modeCreate | CFile::modeWrite, CFileException::accessDenied,
         ERROR_ACCESS_DENIED},
        {"C:/folder", CFile::modeRead, CFileException::accessDenied, ERROR_ACCESS_DENIED},
        // Names Windows refuses.
        {"C:/a?b", CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         ERROR_INVALID_NAME},
        {"C:/a*b", CFile::modeRead, CFileException::badPath, ERROR_INVALID_NAME},
        {"c:x:y", CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        for (bool stdio : {true, false}) {
            CFileException error;
            CStdioFile textFile;
            CFile plainFile;
            BOOL opened = stdio ? textFile.Open(c.path, c.flags, &error)
                                : plainFile.Open(c.path, c.flags, &error);
            EXPECT_FALSE(opened) << c.path;
            EXPECT_EQ(error.m_cause, c.cause) << c.path << (stdio ? " stdio" : " file");
            EXPECT_EQ(error.m_lOsError, c.osError) << c.path << (stdio ? " stdio" : " file");
            EXPECT_EQ(std::string(error.m_strFileName), c.path);
        }
    }
    struct stat info;
    EXPECT_NE(lstat(OnC("a?b").c_str(), &info), 0);
    EXPECT_NE(lstat(OnC("x:y").c_str(), &info), 0);
}

TEST_F(FileTest, TheConstructorThrowsTheExceptionByPointer) {
    for (bool stdio : {true, false}) {
        CFileException* caught = nullptr;
        try {
            if (stdio)
                CStdioFile file("C:/volumSet", CFile::modeRead | CFile::typeText);
            else
                CFile file("C:/volumSet", CFile::modeRead);
        } catch (CException* e) {
            caught = dynamic_cast<CFileException*>(e);
            ASSERT_NE(caught, nullptr);
        }
        ASSERT_NE(caught, nullptr);
        EXPECT_EQ(caught->m_cause, CFileException::fileNotFound);
        EXPECT_EQ(COleException::Process(caught), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        char message[128];
        EXPECT_TRUE(caught->GetErrorMessage(message, sizeof message));
        EXPECT_NE(std::string(message).find("C:/volumSet"), std::string::npos) << message;
        caught->Delete(); // frees it: ASan sees a leak otherwise
    }
}

TEST_F(FileTest, BinaryFileReadsWritesSeeksAndMeasures) {
    CFile file("C:/data.bin", CFile::modeCreate | CFile::modeReadWrite);
    file.Write("abc\ndef", 7);
    EXPECT_EQ(file.GetLength(), 7u);
    EXPECT_EQ(file.Seek(-3, CFile::end), 4);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u); // short only at the end
    EXPECT_STREQ(buffer, "def");
    file.SeekToBegin();
    EXPECT_EQ(file.GetPosition(), 0u);
    file.SetLength(2);
    EXPECT_EQ(file.GetLength(), 2u);
    EXPECT_EQ(std::string(file.GetFileName()), "data.bin");
    file.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(OnC("data.bin")), "ab");

    // A negative seek is a bad seek.
    CFile again("C:/data.bin", CFile::modeRead);
    try {
        again.Seek(-10, CFile::begin);
        ADD_FAILURE() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::badSeek);
        e->Delete();
    }
}

TEST_F(FileTest, AWriteBeyondTheFileSizeLimitIsDiskFull) {
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = previous;
    limit.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int stdioCause = -1;
    int fileCause = -1;
    try {
        CStdioFile file("C:/big.txt", CFile::modeCreate | CFile::modeWrite);
        file.WriteString("0123456789\n");
    } catch (CFileException* e) {
        stdioCause = e->m_cause;
        e->Delete();
    }
    try {
        CFile file("C:/big.bin", CFile::modeCreate | CFile::modeWrite);
        file.Write("0123456789", 10);
    } catch (CFileException* e) {
        fileCause = e->m_cause;
        e->Delete();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(stdioCause, CFileException::diskFull);
    EXPECT_EQ(fileCause, CFileException::diskFull);
}

TEST(FileException, CausesOfSystemErrors) {
    struct Case {
        LONG error;
        int cause;
    } cases[] = {
        {0, CFileException::none},
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
        {ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied},
        {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
        {ERROR_HANDLE_EOF, CFileException::endOfFile},
        {ERROR_DISK_FULL, CFileException::diskFull},
        {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
        {ERROR_DIR_NOT_EMPTY, CFileException::removeCurrentDir},
        {ERROR_ALREADY_EXISTS, CFileException::accessDenied},
        {99999, CFileException::genericException},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileException::OsErrorToException(c.error), c.cause) << c.error;
    // The published numbering of the causes.
    EXPECT_EQ(CFileException::genericException, 1);
    EXPECT_EQ(CFileException::accessDenied, 5);
    EXPECT_EQ(CFileException::endOfFile, 14);
    EXPECT_EQ(CFile::typeBinary, 0x8000);
    EXPECT_EQ(CFile::modeNoTruncate, 0x2000);
}

} // namespace
