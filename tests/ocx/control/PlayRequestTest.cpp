// The play methods when the playback cannot start, the stop and pause methods with nothing
// playing, and the capture methods' names and mode: what is stored, logged and called back.
#include "SonavelFixture.h"

#include "win32/CodePage.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Arg;
using testsupport::SonavelTest;
using testsupport::TestPage;

// The page defines every name the tests expect to be called or left alone, so an empty call list
// means the control did not call, not that the script did not know the name.
class PlayRequest : public SonavelTest {
protected:
    void SetUp() override {
        SonavelTest::SetUp();
        for (const char* name : {"f", "g", "f2", "g2", "keep"})
            page.script.Define(name);
        control = Create();
        ASSERT_NE(control, nullptr);
        SetSite(control, &page.site);
    }
    // Gives the message part of each log line in order. A malformed line fails the test here; an
    // empty log gives an empty list.
    std::vector<std::string> LoggedMessages() const {
        std::vector<testsupport::LogLine> lines;
        EXPECT_TRUE(testsupport::ParseLog(ReadData("errorDebug.log"), &lines));
        std::vector<std::string> messages;
        for (const testsupport::LogLine& line : lines)
            messages.push_back(line.message);
        return messages;
    }

    TestPage page;
    IDispatch* control = nullptr;
};

TEST_F(PlayRequest, APlaybackThatCannotStartIsReportedByEachPlayMethod) {
    struct Case {
        const char16_t* method;
        std::vector<const char16_t*> args;
        const char* logged;
        std::vector<std::string> called;
        const char* func1;
        const char* func2;
    };
    // The methods without Ex replace the first name alone: "keep" from the capture start stays
    // second and is not called. The Ex methods replace both names and call the new second one at
    // once. The temp file methods take no path and log the fixed one.
    const Case cases[] = {
        {u"PlayTempFile", {u"f"}, "failed to play file C:/Pelorant/temp.mp3", {}, "f", "keep"},
        {u"PlayTempFileEx",
         {u"f", u"g"},
         "failed to play file C:/Pelorant/temp.mp3",
         {"g"},
         "f",
         "g"},
        {u"PlayWaveFile", {u"x.ogg", u"f"}, "failed to play file x.ogg", {}, "f", "keep"},
        {u"PlayWaveFileEx", {u"x.ogg", u"f", u"g"}, "failed to play file x.ogg", {"g"}, "f", "g"},
        // The path is passed on as it stands.
        {u"PlayWaveFile", {u"", u"f"}, "failed to play file ", {}, "f", "keep"},
        {u"PlayWaveFileEx",
         {u"sub\\x.wav", u"f", u"g"},
         "failed to play file sub\\x.wav",
         {"g"},
         "f",
         "g"},
    };
    for (const Case& c : cases) {
        std::string what = platform::WideToUtf8(c.method);
        // A capture start stores both names first (it starts nothing here).
        ASSERT_EQ(Call(control, u"CompelWaveIn", {Arg(u"before"), Arg(u"keep")}), S_OK);
        // The names and the log are reset for each case, so what is compared below comes from this
        // one request.
        page.script.invocations.clear();
        testsupport::WriteFileBytes(DataPath("errorDebug.log"), "");
        std::vector<VARIANT> args;
        // Each Arg allocates a string that Call frees, so the list is built anew for each request.
        for (const char16_t* arg : c.args)
            args.push_back(Arg(arg));
        ASSERT_EQ(Call(control, c.method, args), S_OK) << what;
        EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1) << what;
        EXPECT_EQ(LoggedMessages(), std::vector<std::string>{c.logged}) << what;
        EXPECT_EQ(page.script.Calls(), c.called) << what;
        EXPECT_STREQ(Ctrl(control)->m_strFunc1, c.func1) << what;
        EXPECT_STREQ(Ctrl(control)->m_strFunc2, c.func2) << what;
        EXPECT_FALSE(Ctrl(control)->m_bPlaying) << what;
    }
}

TEST_F(PlayRequest, TheStopAndPauseMethodsWithNothingPlayingChangeAndCallNothing) {
    // The failed request leaves code 1 and the name f behind. As f is defined, a stop method that
    // called back with nothing playing would be recorded.
    ASSERT_EQ(Call(control, u"PlayWaveFile", {Arg(u"x.ogg"), Arg(u"f")}), S_OK);
    page.script.invocations.clear();
    for (const char16_t* method : {u"PlayStop", u"PlayStopDoNothing", u"PlayPauseResum",
                                   u"PlayPauseResum", u"StopRecordDoNothing"}) {
        ASSERT_EQ(Call(control, method), S_OK) << platform::WideToUtf8(method);
    }
    EXPECT_TRUE(page.script.Calls().empty());
    // The lookups were not cleared after the first request, so this also shows that PlayWaveFile
    // did not look up f when it failed.
    EXPECT_TRUE(page.script.lookups.empty());
    // The last request's failure stays reported.
    EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1);
    EXPECT_FALSE(Ctrl(control)->m_bPlaying);
    EXPECT_FALSE(Ctrl(control)->m_bPaused);
    EXPECT_STREQ(Ctrl(control)->m_strFunc1, "f");
}

TEST_F(PlayRequest, TheCaptureMethodsStoreBothNamesAndTheModeAndCallNothing) {
    struct Case {
        const char16_t* method;
        bool saveToFile;
    };
    // CompelWaveIn comes again after RecordToTempFile to show that it clears the mode; the first
    // case alone would pass if the flag were merely false from the start.
    const Case cases[] = {
        {u"CompelWaveIn", false}, {u"RecordToTempFile", true}, {u"CompelWaveIn", false}};
    for (const Case& c : cases) {
        ASSERT_EQ(Call(control, c.method, {Arg(u"f2"), Arg(u"g2")}), S_OK);
        EXPECT_EQ(Ctrl(control)->m_bSaveToFile, c.saveToFile);
        EXPECT_STREQ(Ctrl(control)->m_strFunc1, "f2");
        EXPECT_STREQ(Ctrl(control)->m_strFunc2, "g2");
        // No capture starts here, yet the call returns S_OK and the names and mode are stored.
        EXPECT_FALSE(Ctrl(control)->m_bRecording);
    }
    // Storing a name does not check it against the page; the script is asked when a callback is
    // due.
    EXPECT_TRUE(page.script.lookups.empty());
}

} // namespace
