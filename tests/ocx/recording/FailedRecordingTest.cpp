// A recording that could not be made never leaves the last take standing for it: the previous
// temp.mp3 goes at the first speech of a saving capture, and after the page is called temp.mp3
// is this recording's or absent, whatever failed (temp.wav, the encoder, the disk); what was
// saved before stays whole, and the next recording with room is made.
#include "RecordingFixture.h"
#include "support/FileSizeLimit.h"
#include "support/FifosAndDevices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace recordingtest {
namespace {

const char kLastTake[] = "the last take";
const char kCreateWavFailed[] = "创建WAV文件失败!";
const char kConversionFailed[] = "压缩失败";

class FailedRecording : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        UseScriptedDevice();
        MakeDataDir();
        // What the page finds when it is told the recording is ready (temp.mp3 is never read
        // here: it may be a FIFO).
        page.script.Define("f2", [this] {
            boxesAtF2 = boxes.texts.size();
            mp3KindAtF2 = testsupport::KindAt(DataPath("temp.mp3"));
        });
    }
    void Speak() {
        Feed(LoudBuffer());
        for (int i = 0; i < 3; ++i)
            Feed(QuietBuffer());
    }
    // A folder holding only `program` (a shell script) as lame, to put first on PATH.
    std::string FakeEncoder(const std::string& program) {
        std::string folder = RootPath("bin");
        ::mkdir(folder.c_str(), 0755);
        EXPECT_TRUE(testsupport::WriteFileBytes(folder + "/lame", "#!/bin/sh\n" + program));
        ::chmod((folder + "/lame").c_str(), 0755);
        return folder + ":" + std::getenv("PATH");
    }
    // After a failed recording the page finds no recording, as before any recording.
    void ExpectNoRecording() {
        EXPECT_FALSE(PathExists(DataPath("temp.mp3")));
        boxes.texts.clear();
        ASSERT_EQ(Call(control, u"RenameTempFile", {testsupport::Arg(u"D:/kept/take.mp3")}), S_OK);
        EXPECT_FALSE(PathExists(RootPath("drive_d/kept/take.mp3")));
        EXPECT_TRUE(boxes.texts.empty());
    }
    // A recording with room and the real encoder: temp.mp3 is its MP3 and is saved as asked.
    void ExpectTheNextRecordingMade() {
        boxes.texts.clear();
        page.script.invocations.clear();
        ASSERT_EQ(Record(), S_OK);
        Speak();
        Feed(QuietBuffer());
        EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(mp3KindAtF2, "file");
        EXPECT_NEAR(ExamineMp3(DataPath("temp.mp3"), Root()).seconds, 2.0, 0.1);
        ASSERT_EQ(Call(control, u"RenameTempFile", {testsupport::Arg(u"D:/kept/next.mp3")}), S_OK);
        EXPECT_EQ(testsupport::ReadFileBytes(RootPath("drive_d/kept/next.mp3")),
                  ReadData("temp.mp3"));
        ::unlink(RootPath("drive_d/kept/next.mp3").c_str());
    }

    size_t boxesAtF2 = 0;
    std::string mp3KindAtF2;
};

TEST_F(FailedRecording, TheLastTakeGoesAtTheFirstSpeechAndNoFailureBringsItBack) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string path; // PATH for the encoder; empty: as it is
        rlim_t sizeLimit; // a full disk from the last buffer on; 0: none
        std::vector<std::string> boxes;
        bool fullLog = false; // the disk is full at errorDebug.log's end
    };
    const Case cases[] = {
        {"temp.wav cannot be made",
         [&] { ASSERT_EQ(::mkdir(DataPath("temp.wav").c_str(), 0755), 0); }, "", 0,
         {kCreateWavFailed}},
        {"temp.wav is a FIFO",
         [&] { ASSERT_TRUE(testsupport::MakeSpecial(DataPath("temp.wav"),
                                                    testsupport::SpecialKind::Fifo)); },
         "", 0, {kCreateWavFailed}},
        {"no encoder", [] {}, RootPath("nothing"), 0, {kConversionFailed}},
        {"the encoder fails after writing part of temp.mp3", [] {},
         FakeEncoder("echo partial > \"$4\"\nexit 2\n"), 0, {kConversionFailed}},
        {"the disk fills while the encoder writes", [] {}, "", 300, {kConversionFailed}},
        {"the encoder is killed by a signal after writing part of temp.mp3", [] {},
         FakeEncoder("echo partial > \"$4\"\nkill -SEGV $$\nsleep 5\n"), 0, {kConversionFailed}},
        {"the disk fills while the missing encoder is logged", [] {}, RootPath("nothing"), 0,
         {kConversionFailed}, true},
    };
    const std::string earlierLog = "an earlier line\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RemoveTree(DataPath("temp.wav"));
        WriteData("temp.mp3", kLastTake);
        WriteData("errorDebug.log", earlierLog);
        c.prepare();
        const std::string wavBefore = testsupport::KindAt(DataPath("temp.wav"));
        std::unique_ptr<winmmtest::ScopedEnv> path;
        if (!c.path.empty())
            path = std::make_unique<winmmtest::ScopedEnv>("PATH", c.path);
        {
            testsupport::FifoRelease release(DataPath("temp.wav"));
            page.script.invocations.clear();
            boxes.texts.clear();
            mp3KindAtF2.clear();

            ASSERT_EQ(Record(), S_OK);
            Feed(QuietBuffer());
            EXPECT_EQ(ReadData("temp.mp3"), kLastTake) << "no speech yet";
            Speak();
            EXPECT_FALSE(PathExists(DataPath("temp.mp3"))) << "the first speech removes it";
            {
                std::unique_ptr<FileSizeLimit> limit;
                if (c.sizeLimit || c.fullLog)
                    limit = std::make_unique<FileSizeLimit>(c.fullLog ? earlierLog.size()
                                                                      : c.sizeLimit);
                Feed(QuietBuffer());
            }
            EXPECT_EQ(Calls(), std::vector<std::string>{"f2"});
            EXPECT_EQ(boxes.texts, c.boxes);
            EXPECT_EQ(boxesAtF2, c.boxes.size()) << "the box comes before the page is called";
            EXPECT_EQ(mp3KindAtF2, "missing");
            EXPECT_FALSE(release.Released());
            if (wavBefore != "missing") {
                EXPECT_EQ(testsupport::KindAt(DataPath("temp.wav")), wavBefore);
            }
            if (c.fullLog) {
                EXPECT_EQ(ReadData("errorDebug.log"), earlierLog) << "the line is lost, nothing else";
            } else {
                EXPECT_EQ(ReadData("errorDebug.log").compare(0, earlierLog.size(), earlierLog), 0);
            }
            ExpectNoRecording();
        }

        path.reset();
        testsupport::RemoveTree(DataPath("temp.wav"));
        ExpectTheNextRecordingMade();
    }
}

// A capture that ends before speech, or one that only listens, leaves the last take, so the page
// can still keep or play it.
TEST_F(FailedRecording, CapturesWithoutASavedSpeechKeepTheLastTake) {
    WriteData("temp.mp3", kLastTake);
    ASSERT_EQ(Record(), S_OK);
    for (int i = 0; i < 6; ++i)
        Feed(QuietBuffer());
    ASSERT_EQ(Listen(), S_OK);
    Speak();
    Feed(QuietBuffer());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(ReadData("temp.mp3"), kLastTake);
    EXPECT_TRUE(boxes.texts.empty());
}

// The encoder never writes into a FIFO or a device at temp.mp3's name: none is started, the
// conversion fails, and the node stays.
TEST_F(FailedRecording, ATempMp3ThatIsNoOrdinaryFileIsNeverWrittenInto) {
    const std::string args = RootPath("encoder.args");
    winmmtest::ScopedEnv path("PATH", FakeEncoder("echo \"$@\" > '" + args + "'\n"));
    for (testsupport::SpecialKind kind :
         {testsupport::SpecialKind::Fifo, testsupport::SpecialKind::NullDevice}) {
        SCOPED_TRACE(testsupport::NameOf(kind));
        ::unlink(DataPath("temp.mp3").c_str());
        if (!testsupport::MakeSpecial(DataPath("temp.mp3"), kind))
            continue;
        const std::string before = testsupport::KindAt(DataPath("temp.mp3"));
        boxes.texts.clear();
        ASSERT_EQ(Record(), S_OK);
        Speak();
        Feed(QuietBuffer());
        EXPECT_EQ(boxes.texts, std::vector<std::string>{kConversionFailed});
        EXPECT_EQ(mp3KindAtF2, before);
        EXPECT_FALSE(PathExists(args)) << "no encoder was started";
    }
}

} // namespace
} // namespace recordingtest
