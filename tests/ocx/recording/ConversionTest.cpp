// The conversion's failures and its time limit: no encoder on PATH, temp.wav gone before the
// conversion, and an encoder that does not finish in time.
#include "RecordingFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace recordingtest {
namespace {

class Conversion : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        UseScriptedDevice();
        page.script.Define("f2", [this] { boxesAtF2 = boxes.texts.size(); });
    }
    // Speech, then the four quiet buffers that end it.
    void SpeakThenBeQuiet() {
        Feed(LoudBuffer());
        for (int i = 0; i < 4; ++i)
            Feed(QuietBuffer());
    }
    // A folder holding only `program` (a shell script) under `name`, to put on PATH.
    std::string ProgramFolder(const std::string& name, const std::string& program) {
        std::string folder = RootPath("bin");
        ::mkdir(folder.c_str(), 0755);
        std::string path = folder + "/" + name;
        EXPECT_TRUE(testsupport::WriteFileBytes(path, program));
        ::chmod(path.c_str(), 0755);
        return folder;
    }

    size_t boxesAtF2 = 0;
};

TEST_F(Conversion, AMissingEncoderIsLoggedAndShownBeforeThePageIsCalled) {
    std::string empty = RootPath("empty");
    ::mkdir(empty.c_str(), 0755);
    winmmtest::ScopedEnv path("PATH", empty);
    ASSERT_EQ(Record(), S_OK);
    SpeakThenBeQuiet();
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"创建MP3压缩进程失败"});
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"压缩失败"});
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_EQ(boxesAtF2, 1u);
    // temp.wav itself is complete.
    EXPECT_EQ(ReadWav(ReadData("temp.wav")).dataSize, 4u * kBuffer);
    EXPECT_FALSE(PathExists(DataPath("temp.mp3")));
}

TEST_F(Conversion, ATempWavRemovedWhileRecordingIsLoggedAndShown) {
    ASSERT_EQ(Record(), S_OK);
    Feed(LoudBuffer());
    ASSERT_EQ(::unlink(DataPath("temp.wav").c_str()), 0);
    for (int i = 0; i < 4; ++i)
        Feed(QuietBuffer());
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"找不到临时WAVE文件."});
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"压缩失败"});
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_FALSE(PathExists(DataPath("temp.mp3")));
}

// An encoder still running at the limit is ended and its half-written temp.mp3 removed; the
// conversion counts as failed, before the page is called. A script standing in for it writes a
// part of its output and then sleeps far beyond the limit.
TEST_F(Conversion, AnEncoderStillRunningAfterTenSecondsIsEndedAndItsPartialFileRemoved_Waits) {
    std::string pidFile = RootPath("encoder.pid");
    std::string argsFile = RootPath("encoder.args");
    std::string folder = ProgramFolder(
        "lame", "#!/bin/sh\necho \"$@\" > '" + argsFile + "'\necho $$ > '" + pidFile +
                    "'\necho partial > \"$4\"\nexec sleep 60\n");
    winmmtest::ScopedEnv path("PATH", folder + ":" + std::getenv("PATH"));
    ASSERT_EQ(Record(), S_OK);
    Feed(LoudBuffer());
    for (int i = 0; i < 3; ++i)
        Feed(QuietBuffer());
    auto before = std::chrono::steady_clock::now();
    Feed(QuietBuffer());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // The 500 ms pause of the stop, then the ten-second wait.
    EXPECT_GE(seconds, 10.4);
    EXPECT_LT(seconds, 14.0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"压缩失败"});
    EXPECT_EQ(boxesAtF2, 1u);
    EXPECT_FALSE(PathExists(DataPath("temp.mp3")));
    std::string data = RootPath("drive_c/Pelorant");
    EXPECT_EQ(testsupport::ReadFileBytes(argsFile),
              "-b 32 " + data + "/temp.wav " + data + "/temp.mp3\n");
    pid_t encoder = static_cast<pid_t>(std::atoi(testsupport::ReadFileBytes(pidFile).c_str()));
    ASSERT_GT(encoder, 0);
    EXPECT_NE(::kill(encoder, 0), 0) << "the encoder was ended";
    if (::kill(encoder, 0) == 0)
        ::kill(encoder, SIGKILL);
}

} // namespace
} // namespace recordingtest
