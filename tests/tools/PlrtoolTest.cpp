// plrtool run as the user runs it: a child process scrambling and unscrambling files under the
// test's root, with its exit codes and what it leaves behind when it fails.
#include "playback/PlrScrambling.h"
#include "support/FifosAndDevices.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int exitCode = -1;
    std::string err;
};

std::string Counting(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

class PlrtoolTest : public testsupport::TempRootTest {
protected:
    // Runs plrtool with the arguments; a non-zero fileSizeLimit caps what it may write (with
    // SIGXFSZ ignored, so a write past it fails instead of killing the tool).
    Outcome Run(std::vector<std::string> args, rlim_t fileSizeLimit = 0) {
        args.insert(args.begin(), PLRTOOL_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errPath = RootPath("plrtool.err");
        pid_t pid = fork();
        if (pid == 0) {
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            if (fileSizeLimit) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        Outcome outcome;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        outcome.err = testsupport::ReadFileBytes(errPath);
        return outcome;
    }
    mode_t ModeOf(const std::string& path) const {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(Root().c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != ".." && name != "plrtool.err")
                    names.push_back(name);
            }
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PlrtoolTest, ScramblesFromOffset1000AndTheSameRunUnscrambles) {
    const std::string plain = Counting(5000);
    std::string scrambled = plain;
    for (size_t i = 1000; i < scrambled.size(); ++i)
        scrambled[i] ^= kPlrKeyConstant[(i - 1000) % 4];
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("in.mp3"), plain));

    ASSERT_EQ(Run({RootPath("in.mp3"), RootPath("out.plr")}).exitCode, 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(RootPath("out.plr")) == scrambled);
    ASSERT_EQ(Run({RootPath("out.plr"), RootPath("back.mp3")}).exitCode, 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(RootPath("back.mp3")) == plain);
    // In place.
    ASSERT_EQ(Run({RootPath("back.mp3"), RootPath("back.mp3")}).exitCode, 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(RootPath("back.mp3")) == scrambled);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"back.mp3", "in.mp3", "out.plr"}));
}

TEST_F(PlrtoolTest, AShortFileIsCopiedUnchanged) {
    for (size_t size : {0, 1, 1000}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("in"), Counting(size)));
        ASSERT_EQ(Run({RootPath("in"), RootPath("out")}).exitCode, 0);
        EXPECT_TRUE(testsupport::ReadFileBytes(RootPath("out")) == Counting(size));
    }
}

TEST_F(PlrtoolTest, FailuresHaveTheirExitCodesAndLeaveAnExistingOutputAsItWas) {
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("in.mp3"), Counting(5000)));
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("old.plr"), "earlier"));
    ASSERT_EQ(::mkdir(RootPath("folder.plr").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        rlim_t fileSizeLimit;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"no arguments", {}, 0, 1, "usage: plrtool IN OUT"},
        {"one argument", {RootPath("in.mp3")}, 0, 1, "usage: plrtool IN OUT"},
        {"three arguments", {RootPath("in.mp3"), RootPath("a"), RootPath("b")}, 0, 1, "usage"},
        {"an empty output name", {RootPath("in.mp3"), ""}, 0, 1, "usage"},
        {"a missing input", {RootPath("missing.mp3"), RootPath("old.plr")}, 0, 2, "cannot read"},
        {"an input that is a folder",
         {RootPath("folder.plr"), RootPath("old.plr")},
         0,
         2,
         "cannot read"},
        {"a folder where the output goes",
         {RootPath("in.mp3"), RootPath("folder.plr")},
         0,
         3,
         "cannot write"},
        {"a full disk", {RootPath("in.mp3"), RootPath("old.plr")}, 4096, 3, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = Run(c.args, c.fileSizeLimit);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_EQ(testsupport::ReadFileBytes(RootPath("old.plr")), "earlier");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"folder.plr", "in.mp3", "old.plr"}));
    }
}

// What is not an ordinary file is refused before it is read, so a FIFO cannot hang the tool and
// a device cannot fill its memory; an input too large for a plr file is refused by its size. A
// device or a FIFO where OUT goes is never replaced by the output.
TEST_F(PlrtoolTest, WhatIsNoOrdinaryFileOrTooLargeIsRefusedWithoutReadingIt) {
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("in.mp3"), Counting(5000)));
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("old.plr"), "earlier"));
    using testsupport::SpecialKind;
    struct Case {
        const char* what;
        SpecialKind kind;
        bool asInput; // else where OUT goes
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"a FIFO as input", SpecialKind::Fifo, true, 2, "cannot read"},
        {"a zero device as input", SpecialKind::ZeroDevice, true, 2, "cannot read"},
        {"a null device as input", SpecialKind::NullDevice, true, 2, "cannot read"},
        {"a FIFO where OUT goes", SpecialKind::Fifo, false, 3, "cannot write"},
        {"a null device where OUT goes", SpecialKind::NullDevice, false, 3, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string special = RootPath("special");
        if (!testsupport::MakeSpecial(special, c.kind)) {
            ASSERT_NE(c.kind, SpecialKind::Fifo);
            continue; // a device node needs root
        }
        const std::string kindBefore = testsupport::KindAt(special);
        Outcome outcome;
        {
            testsupport::FifoRelease release(special);
            outcome = c.asInput ? Run({special, RootPath("old.plr")})
                                : Run({RootPath("in.mp3"), special});
            EXPECT_FALSE(release.Released()) << "plrtool waited on the FIFO";
        }
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.err.rfind("plrtool: " + std::string(c.said) + " " + special, 0), 0u)
            << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(testsupport::KindAt(special), kindBefore);
        EXPECT_EQ(testsupport::ReadFileBytes(RootPath("old.plr")), "earlier");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.mp3", "old.plr", "special"}));
        ASSERT_EQ(::unlink(special.c_str()), 0);
    }

    // 4 GiB (a sparse file): more than a plr file can hold.
    const std::string huge = RootPath("huge.mp3");
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, off_t(1) << 32) == 0;
    ::close(fd);
    if (sized) {
        Outcome outcome = Run({huge, RootPath("old.plr")});
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.err.rfind("plrtool: cannot read " + huge, 0), 0u) << outcome.err;
        EXPECT_EQ(testsupport::ReadFileBytes(RootPath("old.plr")), "earlier");
    }
    ::unlink(huge.c_str());
}

// A replaced OUT keeps its mode (a private file stays private); a new OUT gets the default.
TEST_F(PlrtoolTest, AReplacedOutputKeepsItsModeAndANewOneGetsTheDefault) {
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("in.mp3"), Counting(5000)));
    const mode_t mask = ::umask(022);
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        const std::string out = RootPath("private.plr");
        ASSERT_TRUE(testsupport::WriteFileBytes(out, "earlier"));
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        ASSERT_EQ(Run({RootPath("in.mp3"), out}).exitCode, 0);
        EXPECT_EQ(ModeOf(out), mode);
        EXPECT_EQ(testsupport::ReadFileBytes(out).size(), 5000u);
        // In place, too.
        ASSERT_EQ(Run({out, out}).exitCode, 0);
        EXPECT_EQ(ModeOf(out), mode);
        EXPECT_TRUE(testsupport::ReadFileBytes(out) == Counting(5000));
    }
    ASSERT_EQ(Run({RootPath("in.mp3"), RootPath("new.plr")}).exitCode, 0);
    EXPECT_EQ(ModeOf(RootPath("new.plr")), mode_t(0644));
    ::umask(mask);
}

} // namespace
