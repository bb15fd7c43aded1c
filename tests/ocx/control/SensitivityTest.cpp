// SetRecordValve and GetRecordValve through the dispatch interface: clamping, the threshold,
// volumSet as the stored copy, and the file exception reaching script.
#include "SonavelFixture.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::Arg;
using testsupport::SonavelTest;

TEST_F(SonavelTest, SetRecordValveClampsStoresAndSetsTheThreshold) {
    struct Case {
        short value;
        const char* stored;
        int threshold;
    };
    // The value is clamped to 0..5 and the threshold is 100 plus 3 for each step: 9 becomes 5 and
    // gives 115, -2 becomes 0 and gives 100. The two ends of short show that the clamping does not
    // overflow.
    const Case cases[] = {
        {9, "5\r\n", 115},  {-2, "0\r\n", 100},    {0, "0\r\n", 100},      {1, "1\r\n", 103},
        {2, "2\r\n", 106},  {4, "4\r\n", 112},     {5, "5\r\n", 115},      {6, "5\r\n", 115},
        {-1, "0\r\n", 100}, {32767, "5\r\n", 115}, {-32768, "0\r\n", 100},
    };
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    for (const Case& c : cases) {
        ASSERT_EQ(Call(control, u"SetRecordValve", {Arg(c.value)}), S_OK) << c.value;
        EXPECT_EQ(ReadData("volumSet"), c.stored) << c.value;
        EXPECT_EQ(Ctrl(control)->m_nThreshold, c.threshold) << c.value;
        // A stored value is a single digit, so the first character of the expected text is also
        // the number to be reported.
        EXPECT_EQ(CallShort(control, u"GetRecordValve"), c.stored[0] - '0') << c.value;
    }
}

// The file and the threshold are separate: an edit to volumSet shows in the next GetRecordValve,
// but the threshold follows SetRecordValve alone.
TEST_F(SonavelTest, GetRecordValveReadsVolumSetAnewWhileTheThresholdStays) {
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    struct Case {
        const char* stored; // null: removed
        short reported;
    };
    // The first character decides: "42" reads as 4 and " 1" is not trimmed. Anything but a digit
    // there, an empty file or no file gives 3. Reading does not clamp, so 8 and 9 come back as
    // they are. The removal comes last because unlink needs the file the earlier cases wrote.
    const Case cases[] = {
        {"8", 8}, {"9\r\n", 9}, {"42", 4}, {"x", 3}, {" 1", 3}, {"", 3}, {nullptr, 3},
    };
    for (const Case& c : cases) {
        if (c.stored)
            WriteData("volumSet", c.stored);
        else
            ASSERT_EQ(::unlink(DataPath("volumSet").c_str()), 0);
        EXPECT_EQ(CallShort(control, u"GetRecordValve"), c.reported)
            << (c.stored ? c.stored : "(removed)");
        // 109 is 100 + 3 * 3, the threshold the new control started with.
        EXPECT_EQ(Ctrl(control)->m_nThreshold, 109);
    }
    // Reading never makes the file again.
    EXPECT_NE(::access(DataPath("volumSet").c_str(), F_OK), 0);
    ASSERT_EQ(Call(control, u"SetRecordValve", {Arg(short(1))}), S_OK);
    EXPECT_EQ(ReadData("volumSet"), "1\r\n");
}

// The new value is written beside the file volumSet resolves to and renamed over it: a full
// disk keeps the stored value, and a volumSet that links elsewhere keeps its link.
TEST_F(SonavelTest, SetRecordValveReplacesVolumSetWholeOrNotAtAll) {
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(Call(control, u"SetRecordValve", {Arg(short(4))}), S_OK);
    {
        // The three bytes of "1\r\n" do not fit in two, so the write fails partway. The block ends
        // the limit before the later writes.
        FileSizeLimit limit(2); // less than "1\r\n"
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(Call(control, u"SetRecordValve", {Arg(short(1))}), DISP_E_EXCEPTION);
    }
    EXPECT_EQ(ReadData("volumSet"), "4\r\n");
    EXPECT_EQ(CallShort(control, u"GetRecordValve"), 4);

    const std::string elsewhere = RootPath("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(elsewhere + "/sensitivity", "2\r\n"));
    // A mode set by hand, so that a replacement file made with default permissions would be
    // noticed below.
    ASSERT_EQ(::chmod((elsewhere + "/sensitivity").c_str(), 0640), 0);
    ASSERT_EQ(::unlink(DataPath("volumSet").c_str()), 0);
    // The link is relative to the folder it lies in: two levels up from drive_c/Pelorant is the
    // test's root.
    ASSERT_EQ(::symlink("../../elsewhere/sensitivity", DataPath("volumSet").c_str()), 0);
    ASSERT_EQ(Call(control, u"SetRecordValve", {Arg(short(5))}), S_OK);
    struct stat link {};
    // lstat looks at the link itself, while the stat below follows it to the file.
    ASSERT_EQ(::lstat(DataPath("volumSet").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(testsupport::ReadFileBytes(elsewhere + "/sensitivity"), "5\r\n");
    struct stat target {};
    ASSERT_EQ(::stat((elsewhere + "/sensitivity").c_str(), &target), 0);
    EXPECT_EQ(target.st_mode & 0777, 0640u);
    // Nothing is left beside either file.
    for (const std::string& folder : {elsewhere, RootPath("drive_c/Pelorant")}) {
        // This also covers the write that failed under the size limit: its partial file must have
        // been removed as well.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos)
                << entry.path();
    }
}

TEST_F(SonavelTest, AVolumSetThatCannotBeOpenedReachesScriptAsADispatchException) {
    IDispatch* control = Create();
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(::unlink(DataPath("volumSet").c_str()), 0);
    // A folder under the file's name cannot be opened for writing whatever the user's rights, so
    // the test also holds when run as root.
    ASSERT_EQ(::mkdir(DataPath("volumSet").c_str(), 0755), 0);

    EXCEPINFO info{};
    EXPECT_EQ(Call(control, u"SetRecordValve", {Arg(short(4))}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    // After DISP_E_EXCEPTION the strings belong to the caller. SysFreeString accepts null, so
    // fields left unset need no check.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    // The threshold was changed before the write failed.
    EXPECT_EQ(Ctrl(control)->m_nThreshold, 112);

    // Cleared so that the strings just freed are not freed a second time below.
    info = EXCEPINFO{};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(control, u"GetRecordValve", {}, &result, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    // A call that raises an exception leaves the result untouched, so script gets no number along
    // with the error.
    EXPECT_EQ(result.vt, VT_EMPTY);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
}

} // namespace
