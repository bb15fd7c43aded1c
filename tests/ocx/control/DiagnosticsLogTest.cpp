// errorDebug.log as the play requests that cannot start write it: the line's form, its date and
// time, code page 936 texts, the 1,000,000-byte rule and a log that cannot be opened.
#include "SonavelFixture.h"
#include "support/FifosAndDevices.h"

#include "win32/Time.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::Arg;
using testsupport::SonavelTest;

// _strdate fills the buffer with eight characters, such as 03/09/24, and a terminating null, hence
// nine bytes. The returned pointer is into the local array, so the text is copied into the string
// before the array goes.
std::string Today() {
    char date[9];
    return _strdate(date);
}

// The text has the fixed form hh:mm:ss on a 24-hour clock, so within one day comparing two such
// strings also compares the times.
std::string Now() {
    char time[9];
    return _strtime(time);
}

TEST_F(SonavelTest, ALineHoldsTheDateTheTimeATabAndTheMessageEndingInCrLf) {
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    // The clock is read on both sides of the call, because the line is stamped at an unknown
    // moment between the two readings.
    std::string dateBefore = Today(), timeBefore = Now();
    ASSERT_EQ(Call(control, u"PlayWaveFile", {Arg(u"x.ogg"), Arg(u"f")}), S_OK);
    std::string dateAfter = Today(), timeAfter = Now();

    std::vector<testsupport::LogLine> lines;
    ASSERT_TRUE(testsupport::ParseLog(ReadData("errorDebug.log"), &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "failed to play file x.ogg");
    EXPECT_TRUE(lines[0].date == dateBefore || lines[0].date == dateAfter) << lines[0].date;
    // Across midnight the order of the texts breaks, since 23:59:59 sorts after 00:00:00, so the
    // time is bounded only when both readings fall on one day.
    if (dateBefore == dateAfter) {
        EXPECT_GE(lines[0].time, timeBefore);
        EXPECT_LE(lines[0].time, timeAfter);
    }
}

TEST_F(SonavelTest, LinesAreAppendedInOrderAndKeepTheirCodePage936Bytes) {
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    // U+5F55 U+97F3 is C2BC D2F4 in GBK.
    ASSERT_EQ(Call(control, u"PlayWaveFile", {Arg(u"D:/\u5F55\u97F3.plr"), Arg(u"f")}), S_OK);
    // This method takes no file name, so the second line has to show the control's own temporary
    // path.
    ASSERT_EQ(Call(control, u"PlayTempFile", {Arg(u"f")}), S_OK);
    std::vector<testsupport::LogLine> lines;
    ASSERT_TRUE(testsupport::ParseLog(ReadData("errorDebug.log"), &lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "failed to play file D:/\xC2\xBC\xD2\xF4.plr");
    EXPECT_EQ(lines[1].message, "failed to play file C:/Pelorant/temp.mp3");
}

TEST_F(SonavelTest, ALogOverAMillionBytesIsEmptiedBeforeTheNextLine) {
    struct Case {
        size_t size;
        bool kept;
    };
    // The rule looks at the size before the new line is added: 1000000 bytes are still kept and
    // grow to 1000045, while 1000001 are dropped and leave 45.
    const Case cases[] = {{999999, true}, {1000000, true}, {1000001, false}, {1500000, false}};
    // One control serves all four cases while the log is replaced beneath it, so the size has to
    // be looked at for each line and not once per control.
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    for (const Case& c : cases) {
        std::string earlier(c.size, 'a');
        WriteData("errorDebug.log", earlier);
        ASSERT_EQ(Call(control, u"PlayWaveFile", {Arg(u"x.ogg"), Arg(u"f")}), S_OK);
        std::string log = ReadData("errorDebug.log");
        std::string line = "failed to play file x.ogg\r\n";
        // The 18 bytes before the message are eight of date, one separator, eight of time and the
        // tab. With the 27 bytes of message and CrLf a whole line is 45.
        size_t lineSize = 18 + line.size();
        if (c.kept) {
            ASSERT_EQ(log.size(), c.size + lineSize) << c.size;
            EXPECT_EQ(log.compare(0, c.size, earlier), 0) << c.size;
        } else {
            // The fatal size checks in both branches also protect the substr below, whose start
            // would wrap around if the log were shorter than the message.
            ASSERT_EQ(log.size(), lineSize) << c.size;
        }
        EXPECT_EQ(log.substr(log.size() - line.size()), line) << c.size;
    }
}

TEST_F(SonavelTest, ALogThatCannotBeOpenedLosesTheLineAndNothingElse) {
    testsupport::TestPage page;
    page.script.Define("g");
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    SetSite(control, &page.site);
    // A directory under the log's name makes opening it for writing fail. It is made after Create
    // because creating the control is what makes the data directory around it.
    ASSERT_EQ(::mkdir(DataPath("errorDebug.log").c_str(), 0755), 0);
    ASSERT_EQ(Call(control, u"PlayWaveFileEx", {Arg(u"x.ogg"), Arg(u"f"), Arg(u"g")}), S_OK);
    EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1);
    // Exactly one call is expected, so losing the line neither suppresses the error callback nor
    // repeats it.
    EXPECT_EQ(page.script.Calls(), std::vector<std::string>{"g"});
    struct stat info {};
    ASSERT_EQ(::stat(DataPath("errorDebug.log").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The page is a local of this test and the control is not released here, so the site is taken
    // away before the page is destroyed.
    SetSite(control, nullptr);
}

// A FIFO or a device as errorDebug.log loses the line at once: the first log line never waits
// for a reader, and nothing is written into the device.
TEST_F(SonavelTest, ALogThatIsNoOrdinaryFileLosesTheLineAtOnce) {
    testsupport::TestPage page;
    page.script.Define("g");
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    SetSite(control, &page.site);
    for (testsupport::SpecialKind kind :
         {testsupport::SpecialKind::Fifo, testsupport::SpecialKind::NullDevice}) {
        SCOPED_TRACE(testsupport::NameOf(kind));
        ::unlink(DataPath("errorDebug.log").c_str());
        if (!testsupport::MakeSpecial(DataPath("errorDebug.log"), kind))
            continue;
        const std::string before = testsupport::KindAt(DataPath("errorDebug.log"));
        // This is set up before the call that could block on the FIFO. Released() still being
        // false afterwards shows that the call came back without its help.
        testsupport::FifoRelease release(DataPath("errorDebug.log"));
        ASSERT_EQ(Call(control, u"PlayWaveFileEx", {Arg(u"x.ogg"), Arg(u"f"), Arg(u"g")}), S_OK);
        EXPECT_FALSE(release.Released());
        EXPECT_EQ(testsupport::KindAt(DataPath("errorDebug.log")), before);
    }
    SetSite(control, nullptr);
}

} // namespace
