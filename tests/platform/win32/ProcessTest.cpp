/*
 * Starts real child programs through the Win32 process calls and checks what the caller and the
 * child each see. A test starts a command line, waits on the process handle, reads the exit code
 * and closes both handles; one helper does all of this for tests that need only the code. The
 * fixture supplies drive folders under a temporary root and puts PATH back afterwards. What a
 * child received is learned from files it writes under that root, or from its exit code.
 */
#include "support/TestRoot.h"
#include "win32/Process.h"
#include "win32/Sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts a command line as the system starts its encoder: no application name, a writable
// command line, no inheritance, a hidden window, the caller's environment unless one is given.
BOOL Start(const std::string& commandLine, DWORD flags, PROCESS_INFORMATION& info,
           LPCSTR directory = nullptr, LPVOID environment = nullptr) {
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof(STARTUPINFOA);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    // CreateProcessA takes a writable command line, so it gets a copy with its own terminator
    // instead of the string's buffer.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    // Cleared first, so that after a failed start the handles can be checked for null.
    std::memset(&info, 0, sizeof info);
    return CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, flags, environment,
                          directory, &startup, &info);
}

// The caller owns both handles after a successful start. Closing them does not end the child.
void CloseBoth(PROCESS_INFORMATION& info) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

// Runs a command line to its end and gives its exit code.
::testing::AssertionResult RunsToExit(const std::string& commandLine, DWORD& code,
                                      DWORD flags = CREATE_NO_WINDOW) {
    PROCESS_INFORMATION info;
    // A failed start leaves the code as the caller set it and gives no handles to close.
    if (!Start(commandLine, flags, info))
        return ::testing::AssertionFailure()
               << "CreateProcessA(" << commandLine << ") failed, error " << GetLastError();
    DWORD wait = WaitForSingleObject(info.hProcess, 10000);
    // Read while the handle is still open. After a timeout this gives STILL_ACTIVE, and the wait
    // result is reported once both handles are closed.
    GetExitCodeProcess(info.hProcess, &code);
    CloseBoth(info);
    if (wait != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << commandLine << " did not end, wait " << wait;
    return ::testing::AssertionSuccess();
}

// 8 kHz, 8-bit, mono: one second of a 440 Hz tone.
std::string ToneWave() {
    // One byte per sample, so the rate is also the number of data bytes for one second. The
    // samples are unsigned and swing around 128, from about 28 to 228.
    const uint32_t rate = 8000;
    std::string data;
    for (uint32_t i = 0; i < rate; ++i)
        data +=
            static_cast<char>(128 + static_cast<int>(100 * std::sin(2 * M_PI * 440 * i / rate)));
    // The bytes are copied in the machine's own order, which is the order RIFF wants on a
    // little-endian machine.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own 8-byte head: 36 + 8000 = 8036 for a file of 8044 bytes. The
    // fmt chunk holds 16 bytes: PCM, one channel, 8000 samples and 8000 bytes a second, 1 byte a
    // frame, 8 bits a sample.
    return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVE" + "fmt " + u32(16) +
           u16(1) + u16(1) + u32(rate) + u32(rate) + u16(1) + u16(8) + "data" +
           u32(static_cast<uint32_t>(data.size())) + data;
}

// A newline at the end adds no empty line, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Gives each test a C: and a D: drive with C:/bin, and keeps PATH so that a test may change it.
class Process : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        const char* path = std::getenv("PATH");
        // Kept as a copy, because a later setenv may invalidate what getenv returned.
        m_path = path ? path : "";
        // The folder may be there already, so EEXIST counts as success.
        ASSERT_EQ(mkdir(RootPath("drive_c").c_str(), 0755) == 0 || errno == EEXIST, true);
        mkdir(RootPath("drive_d").c_str(), 0755);
        mkdir(RootPath("drive_c/bin").c_str(), 0755);
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        TempRootTest::TearDown();
    }

    // Writes a file under the root with the given mode.
    void WriteFile(const std::string& relative, const std::string& text, mode_t mode = 0755) {
        ASSERT_TRUE(testsupport::WriteFileBytes(RootPath(relative), text));
        // Set separately because the umask can take bits away from a new file, and an existing
        // file would keep its old mode.
        ASSERT_EQ(chmod(RootPath(relative).c_str(), mode), 0);
    }

    // C:/bin/args: writes each argument after the first as "[ARG]" lines to the file it names
    // first.
    void WriteArgumentLister() {
        // The brackets make spaces and empty arguments visible. After the shift, "for a" walks the
        // remaining arguments, so "a b" passed as one argument gives the single line [a b].
        WriteFile("drive_c/bin/args",
                  "#!/bin/sh\nout=$1\nshift\nfor a; do printf '[%s]\\n' \"$a\"; done > \"$out\"\n");
    }

    // The value of PATH from before the test, restored in TearDown.
    std::string m_path;
};

// Needs lame on PATH. The command says lame.exe, and a program named plain lame is accepted for
// it.
TEST_F(Process, LameRunsAsLameExe) {
    DWORD code = 1;
    ASSERT_TRUE(RunsToExit("lame.exe --version", code));
    EXPECT_EQ(code, 0u);
}

TEST_F(Process, LameEncodesAWaveGivenAsDrivePaths) {
    ASSERT_EQ(mkdir(RootPath("drive_c/Pelorant").c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("drive_c/Pelorant/temp.wav"), ToneWave()));

    PROCESS_INFORMATION info;
    // The encoder is a Linux program and knows no drives, so both paths have to be mapped before
    // it gets them. The output is then looked for under the root.
    ASSERT_TRUE(
        Start("lame.exe -b 32 C:/Pelorant/temp.wav C:/Pelorant/temp.mp3", CREATE_NO_WINDOW, info));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseBoth(info);

    std::string mp3 = testsupport::ReadFileBytes(RootPath("drive_c/Pelorant/temp.mp3"));
    ASSERT_GE(mp3.size(), 4u);
    // Unsigned, because a plain char holding 0xFF may be negative and would then not equal 0xFF.
    const auto* b = reinterpret_cast<const unsigned char*>(mp3.data());
    // An MPEG audio frame starts with 11 set bits: all of the first byte and the top three of the
    // second. A file may also start with an ID3 tag instead.
    bool frameSync = b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
    EXPECT_TRUE(frameSync || mp3.compare(0, 3, "ID3") == 0);
}

TEST_F(Process, LongChildTimesOut_Waits) {
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start("sleep.exe 30", CREATE_NO_WINDOW, info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // The thread handle follows the process, so it is unsignalled as long as the child runs.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // The code given here becomes the exit code that is read below.
    EXPECT_TRUE(TerminateProcess(info.hProcess, 5));
    HANDLE both[] = {info.hProcess, info.hThread};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 5u);
    SetLastError(0);
    // A process that has ended cannot be terminated again, and the call says so with
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 6));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseBoth(info);
}

TEST_F(Process, ExitCodeIsTheChildsStatus) {
    // A child ended by a signal has no exit status of its own, so it reports 128 plus the signal
    // number, as shells do: SIGTERM is 15 and gives 143, SIGKILL is 9 and gives 137. In the
    // command lines $$ is the shell's own process id.
    struct Case {
        const char* commandLine;
        DWORD code;
    } cases[] = {
        {"sh.exe -c \"exit 0\"", 0},
        {"sh.exe -c \"exit 7\"", 7},
        {"sh -c \"exit 255\"", 255},
        {"sh -c \"kill -TERM $$\"", 128 + SIGTERM},
        {"sh -c \"kill -KILL $$\"", 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        DWORD code = STILL_ACTIVE;
        EXPECT_TRUE(RunsToExit(c.commandLine, code));
        EXPECT_EQ(code, c.code) << c.commandLine;
    }
}

TEST_F(Process, SignalsTheCallerIgnoresAreDefaultInTheChild) {
    struct sigaction ignore, previous;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec. If the child inherited this, its kill would
    // have no effect and the shell would exit with 0 instead of 128 + 13 = 141.
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
    DWORD code = STILL_ACTIVE;
    bool ran = RunsToExit("sh -c \"kill -PIPE $$\"", code);
    // Put back before the checks, since the setting belongs to the whole test program.
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 128u + SIGPIPE);
}

TEST_F(Process, CallsOnOtherHandlesFail) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD code = 0;
    // An event is a valid handle of the wrong kind, and null is no handle. Both have to give the
    // same error.
    for (HANDLE handle : {event, static_cast<HANDLE>(nullptr)}) {
        // Cleared before each call, so that an error left by the one before cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_FALSE(GetExitCodeProcess(handle, &code));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(TerminateProcess(handle, 1));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GetProcessId(handle), 0u);
    }
    CloseHandle(event);
}

TEST_F(Process, BothHandlesAreSignalledWhenTheChildEnds) {
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start("sh -c \"exit 3\"", CREATE_NO_WINDOW, info));
    EXPECT_NE(info.hProcess, info.hThread);
    EXPECT_EQ(GetProcessId(info.hProcess), info.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(info.hThread, 10000), WAIT_OBJECT_0);
    // No waiting time is allowed: once the thread handle is signalled, the process handle has to
    // be signalled too.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    CloseBoth(info);
}

TEST_F(Process, StartFailuresSetTheError) {
    // Mode 0644 has no execute bit, which gives ERROR_ACCESS_DENIED.
    WriteFile("drive_c/bin/data.exe", "#!/bin/sh\nexit 0\n", 0644);
    // This one may be executed but has neither a "#!" line nor a program header, which gives
    // ERROR_BAD_EXE_FORMAT.
    WriteFile("drive_c/bin/text.exe", "this is no program\n", 0755);
    // A missing file in an existing folder and a missing folder give different errors. A server
    // share maps to no path and counts as a missing folder; C:\bin exists but is a folder, so
    // running it is denied. A blank command line names no program.
    struct Case {
        const char* commandLine;
        DWORD flags;
        const char* directory;
        DWORD error;
    } cases[] = {
        {"no-such-program-here.exe -x", CREATE_NO_WINDOW, nullptr, ERROR_FILE_NOT_FOUND},
        {"C:/bin/missing.exe", CREATE_NO_WINDOW, nullptr, ERROR_FILE_NOT_FOUND},
        {"C:/no/such/dir/prog.exe", CREATE_NO_WINDOW, nullptr, ERROR_PATH_NOT_FOUND},
        {"\\\\server\\share\\prog.exe", CREATE_NO_WINDOW, nullptr, ERROR_PATH_NOT_FOUND},
        {"C:/bin/data.exe", CREATE_NO_WINDOW, nullptr, ERROR_ACCESS_DENIED},
        {"C:\\bin", CREATE_NO_WINDOW, nullptr, ERROR_ACCESS_DENIED},
        {"C:/bin/text.exe", CREATE_NO_WINDOW, nullptr, ERROR_BAD_EXE_FORMAT},
        {"", CREATE_NO_WINDOW, nullptr, ERROR_INVALID_PARAMETER},
        {" \t ", CREATE_NO_WINDOW, nullptr, ERROR_INVALID_PARAMETER},
        {"sh -c \"exit 0\"", CREATE_NO_WINDOW, "C:/no/such/dir", ERROR_DIRECTORY},
        {"sh -c \"exit 0\"", CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION info;
        SetLastError(0);
        // Every one of these has to come back from CreateProcessA itself. A child that started and
        // then exited with an error code would fail the test.
        EXPECT_FALSE(Start(c.commandLine, c.flags, info, c.directory)) << c.commandLine;
        EXPECT_EQ(GetLastError(), c.error) << "[" << c.commandLine << "]";
        EXPECT_EQ(info.hProcess, nullptr);
    }
}

TEST(CommandLine, SplitsByTheWindowsRules) {
    using Args = std::vector<std::string>;
    // Backslashes are special only before a quote. An even number is halved and the quote opens or
    // closes; an odd number is halved and the quote is literal: a\\"b c" gives a\b c, and a\\\"b
    // gives a\"b. Inside quotes a doubled quote stands for one and the quoting goes on, so "a""b"
    // c gives a"b and c. In the program name quotes only group, as in pro"g n"ame.
    struct Case {
        const char* line;
        Args expected;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"prog a b", {"prog", "a", "b"}},
        {"  prog \t a  ", {"prog", "a"}},
        {"\"C:\\Program Files\\x.exe\" y", {"C:\\Program Files\\x.exe", "y"}},
        {"pro\"g n\"ame x", {"prog name", "x"}},
        {"C:\\dir\\ y", {"C:\\dir\\", "y"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog a\\\\b \\\\srv\\share\\", {"prog", "a\\\\b", "\\\\srv\\share\\"}},
        {"prog a\\\"b", {"prog", "a\"b"}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        {"prog \"a\\\\\" x", {"prog", "a\\", "x"}},
        {"prog \"\" x \"\"", {"prog", "", "x", ""}},
        {"prog \"a\"\"b\" c", {"prog", "a\"b", "c"}},
        {"prog \"a\"b", {"prog", "ab"}},
        {"prog \"open to the end", {"prog", "open to the end"}},
        {"prog C:/Pelorant/temp.wav", {"prog", "C:/Pelorant/temp.wav"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.expected) << "[" << c.line << "]";
}

TEST_F(Process, ArgumentsReachTheProgramWithDrivePathsMapped) {
    WriteArgumentLister();
    // "\xD6\xD0" is U+4E2D in code page 936; "\x81\x5C" is U+4E57, whose second byte is '\'.
    DWORD code = 1;
    // Conversion from the code page has to come before splitting. In the bytes of "A\x81\x5C" the
    // last one before the closing quote is a backslash; split first, it would escape that quote
    // and pull "next" into the same argument.
    ASSERT_TRUE(RunsToExit("C:/bin/args.exe C:\\out.txt \"a b\" D:\\x\\y rel\\p /abs/p "
                           "\"\xD6\xD0\" \"A\x81\x5C\" next",
                           code));
    EXPECT_EQ(code, 0u);
    // Only arguments that begin with a drive are mapped. rel\p keeps its backslash and /abs/p
    // passes unchanged, while the two ANSI characters arrive as UTF-8. The output file is missing
    // from the list because the script shifts it away.
    std::vector<std::string> expected = {
        "[a b]",          "[" + Root() + "/drive_d/x/y]",
        "[rel\\p]",       "[/abs/p]",
        "[\xE4\xB8\xAD]", "[A\xE4\xB9\x97]",
        "[next]",
    };
    EXPECT_EQ(Lines(testsupport::ReadFileBytes(RootPath("drive_c/out.txt"))), expected);
}

TEST_F(Process, ApplicationNameIsRunWithTheCommandLineAsItsArguments) {
    WriteArgumentLister();
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    char commandLine[] = "anything C:/named.txt \"x y\"";
    // The program comes from the application name alone. "anything" stands only in the place of
    // the program name and is not passed as an argument, so C:/named.txt is the first one the
    // script sees.
    ASSERT_TRUE(CreateProcessA("C:\\bin\\args.exe", commandLine, nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    CloseBoth(info);
    EXPECT_EQ(Lines(testsupport::ReadFileBytes(RootPath("drive_c/named.txt"))),
              std::vector<std::string>{"[x y]"});

    // An application name is not looked for on PATH.
    char sleepLine[] = "sleep 1";
    SetLastError(0);
    // The command line would find sleep on PATH, but the application name decides, and there is no
    // such file where it is looked for.
    EXPECT_FALSE(CreateProcessA("sleep.exe", sleepLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Process, ProgramsAreFoundOnPathAsExeThenBareName) {
    const std::string first = RootPath("first"), second = RootPath("second");
    ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
    // The two folders come before the saved PATH, so a tool made here is found ahead of one
    // installed on the system.
    setenv("PATH", (first + ":" + second + ":" + m_path).c_str(), 1);

    // The .exe name is looked for in all of PATH before the bare name is tried, so second/tool.exe
    // wins over first/tool and gives 21. A name without an extension is treated as if it ended in
    // .exe. Another extension is taken as it stands: tool.sh is found by its full name but not as
    // tool.
    struct Case {
        std::vector<std::string> files; // "dir/name=code"
        const char* commandLine;
        DWORD code; // STILL_ACTIVE: the start fails with ERROR_FILE_NOT_FOUND
    } cases[] = {
        {{"first/tool.exe=11", "first/tool=12"}, "tool.exe", 11},
        {{"first/tool.exe=11", "first/tool=12"}, "tool", 11},
        {{"first/tool=12"}, "tool.exe", 12},
        {{"first/tool=12"}, "tool", 12},
        {{"first/tool=12", "second/tool.exe=21"}, "tool.exe", 21},
        {{"first/tool.sh=13"}, "tool.sh", 13},
        {{"first/tool.sh=13"}, "tool", STILL_ACTIVE},
        {{"second/tool=22"}, "tool.exe -a", 22},
    };
    for (const Case& c : cases) {
        // Removes what the case before left, since a leftover tool.exe would win over the files of
        // this case.
        for (const char* dir : {"first", "second"})
            for (const char* name : {"tool", "tool.exe", "tool.sh"})
                unlink(RootPath(std::string(dir) + "/" + name).c_str());
        for (const std::string& file : c.files) {
            // "first/tool.exe=11" becomes the script first/tool.exe that exits with 11, so the
            // exit code tells which file was run.
            size_t eq = file.find('=');
            WriteFile(file.substr(0, eq), "#!/bin/sh\nexit " + file.substr(eq + 1) + "\n");
        }
        DWORD code = STILL_ACTIVE;
        if (c.code == STILL_ACTIVE) {
            PROCESS_INFORMATION info;
            EXPECT_FALSE(Start(c.commandLine, CREATE_NO_WINDOW, info)) << c.commandLine;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
            continue;
        }
        EXPECT_TRUE(RunsToExit(c.commandLine, code));
        EXPECT_EQ(code, c.code) << c.commandLine << " with " << c.files[0];
    }
}

// Points this program's standard output and error at a file until destroyed.
class CapturedOutput {
public:
    explicit CapturedOutput(const std::string& file) {
        // Text still in the buffers belongs to the old output and would otherwise end up in the
        // file.
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = dup(1);
        m_err = dup(2);
        // O_TRUNC empties the file for each use. O_CLOEXEC covers only this descriptor: the copies
        // made by dup2 do not carry it and can pass to a child.
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Both copies share one file position, so what goes to standard error follows standard
        // output instead of overwriting it.
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedOutput() {
        dup2(m_out, 1);
        dup2(m_err, 2);
        close(m_out);
        close(m_err);
    }

private:
    // Copies of the original descriptors 1 and 2, owned by the object and closed by its
    // destructor.
    int m_out;
    int m_err;
};

TEST_F(Process, NoWindowSendsTheChildsStreamsToTheNullDevice) {
    struct Case {
        DWORD flags;
        const char* expected;
    } cases[] = {
        {CREATE_NO_WINDOW, ""},
        {DETACHED_PROCESS, ""},
        {0, "out\nerr\n"},
    };
    for (const Case& c : cases) {
        const std::string file = RootPath("captured.txt");
        DWORD code = 1;
        ::testing::AssertionResult ran = ::testing::AssertionSuccess();
        {
            // Lives only for the run. The checks come after it, so their messages go to the real
            // output and not into the file.
            CapturedOutput captured(file);
            ran = RunsToExit("sh -c \"echo out; echo err >&2\"", code, c.flags);
        }
        EXPECT_TRUE(ran);
        EXPECT_EQ(testsupport::ReadFileBytes(file), c.expected) << "flags " << c.flags;
    }
    DWORD code = 1;
    // Reads the links of the shell itself through $$, because inside $(...) readlink has a pipe as
    // its own output. The first stream that is not the null device ends the loop with 1.
    EXPECT_TRUE(RunsToExit("sh -c \"for f in 0 1 2; do test $(readlink /proc/$$/fd/$f) = "
                           "/dev/null || exit 1; done\"",
                           code));
    EXPECT_EQ(code, 0u) << "stdin, stdout and stderr are the null device";
}

TEST_F(Process, ChildInheritsNoStrayDescriptor) {
    // Opened without O_CLOEXEC, as are the copy and the pipe below, so each would survive a plain
    // fork and exec.
    int file = open(RootPath("open.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    // Takes the lowest free number from 57 up, so closing just a few low descriptors would not
    // cover it.
    int stray = fcntl(file, F_DUPFD, 57);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);

    DWORD code = 1;
    // The argument after the script becomes $0, already mapped to a Linux path. exec puts ls in
    // the place of the shell, so /proc/self is the started child. With flags 0 the three streams
    // are inherited.
    EXPECT_TRUE(RunsToExit("sh -c \"exec ls /proc/self/fd > \\\"$0\\\"\" C:/fds.txt", code, 0));
    EXPECT_EQ(code, 0u);
    close(file);
    close(stray);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    std::vector<std::string> fds = Lines(testsupport::ReadFileBytes(RootPath("drive_c/fds.txt")));
    // 3 is the directory ls opens to list; a descriptor inherited from here would push it up.
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST_F(Process, ChildOutlivingItsHandlesIsReaped) {
    PROCESS_INFORMATION info;
    ASSERT_TRUE(Start("sleep.exe 30", CREATE_NO_WINDOW, info));
    const pid_t pid = static_cast<pid_t>(info.dwProcessId);
    // From here on no handle refers to the child, yet something still has to collect it when it
    // ends.
    CloseBoth(info);
    // An ended child keeps this entry until it is reaped, so only its disappearance proves the
    // reaping; a failed kill(pid, 0) is not needed.
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    ASSERT_FALSE(testsupport::ReadFileBytes(stat).empty());
    ASSERT_EQ(kill(pid, SIGKILL), 0);

    bool gone = false;
    // Up to 1000 looks, 10 ms apart: about ten seconds before the test gives up.
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = access(stat.c_str(), F_OK) != 0;
        if (!gone)
            usleep(10000);
    }
    EXPECT_TRUE(gone) << "left as: " << testsupport::ReadFileBytes(stat);
}

TEST_F(Process, EnvironmentAndDirectoryAreTheGivenOnes) {
    ASSERT_EQ(mkdir(RootPath("drive_c/work").c_str(), 0755), 0);
    // An ANSI block: NAME=VALUE strings ending with an empty one; "\xD6\xD0" is U+4E2D.
    const char block[] = "GREETING=\xD6\xD0\0OTHER=x\0";
    DWORD code = 1;
    PROCESS_INFORMATION info;
    // The block has no PATH, so sh has to be found without one from it. The script uses only shell
    // built-ins, and here.txt is relative, so it lands in the given directory.
    ASSERT_TRUE(Start("sh -c \"pwd > here.txt; echo $GREETING$OTHER >> here.txt\"",
                      CREATE_NO_WINDOW, info, "C:\\work", const_cast<char*>(block)));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    GetExitCodeProcess(info.hProcess, &code);
    CloseBoth(info);
    EXPECT_EQ(code, 0u);
    std::vector<std::string> expected = {Root() + "/drive_c/work", "\xE4\xB8\xADx"};
    EXPECT_EQ(Lines(testsupport::ReadFileBytes(RootPath("drive_c/work/here.txt"))), expected);
}

} // namespace
