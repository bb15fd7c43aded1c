/*
 * Checks conversion between GUIDs and text in a narrow and a wide form. One sample value and its
 * text serve as the expected result in both directions. The narrow parser reports success as a
 * bool and also takes text without braces, while the wide calls demand braces and return a
 * different error for class and interface ids. The last test follows ownership of the allocated
 * string.
 */
#include "com/Com.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The sixteen bytes all differ, so a swapped or misplaced byte changes the text. The leading zeros
// in the first three fields show that the fields are padded to full width.
SONAVEL_DEFINE_GUID(kSample, 0x0002E005, 0x0A1B, 0xC2D3, 0xE4, 0xF5, 0x06, 0x17, 0x28, 0x39, 0x4A,
                    0x5B);
const char kSampleText[] = "{0002E005-0A1B-C2D3-E4F5-061728394A5B}";

// Widens char by char, which is right only for ASCII text such as GUID strings.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

TEST(Guid, NarrowFormIsBracedUpperCaseWithDataFourSplitTwoSix) {
    EXPECT_EQ(platform::GuidToString(kSample), kSampleText);
    EXPECT_EQ(platform::GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    GUID maxed;
    std::memset(&maxed, 0xFF, sizeof maxed);
    EXPECT_EQ(platform::GuidToString(maxed), "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
}

TEST(Guid, NarrowParseAcceptsBracedBareAndLowerCase) {
    const char* accepted[] = {kSampleText, "0002E005-0A1B-C2D3-E4F5-061728394A5B",
                              "{0002e005-0a1b-c2d3-e4f5-061728394a5b}"};
    for (const char* text : accepted) {
        // Starts zeroed, so a parser that returned true without writing would fail the comparison.
        GUID parsed{};
        EXPECT_TRUE(platform::GuidFromString(text, &parsed)) << text;
        EXPECT_EQ(parsed, kSample) << text;
    }
}

TEST(Guid, NarrowParseRejectsMalformedText) {
    // The bare form has 36 characters and the braced one 38. A single brace gives 37 and must not
    // pass as either. The misplaced dash keeps the length at 38, so only a check of positions can
    // catch it.
    const char* rejected[] = {
        "",
        "{}",
        "{0002E005-0A1B-C2D3-E4F5-061728394A5B",   // no closing brace
        "0002E005-0A1B-C2D3-E4F5-061728394A5B}",   // no opening brace
        "{0002E005-0A1B-C2D3-E4F5-061728394A5}",   // short
        "{0002E005-0A1B-C2D3-E4F5-061728394A5BB}", // long
        "{0002E005-0A1B-C2D3-E4F506172839-4A5B}",  // dash misplaced
        "{0002E005-0A1B-C2D3-E4F5-06172839GA5B}",  // not hex
        "{0002E005+0A1B-C2D3-E4F5-06172839 A5B}",
        "(0002E005-0A1B-C2D3-E4F5-06172839-4A5B)",
    };
    for (const char* text : rejected) {
        GUID parsed = kSample;
        EXPECT_FALSE(platform::GuidFromString(text, &parsed)) << text;
    }
    GUID parsed;
    EXPECT_FALSE(platform::GuidFromString(nullptr, &parsed));
}

TEST(Guid, WideFormRoundTripsAndNeedsRoomForTheTerminator) {
    OLECHAR buffer[39];
    // The text takes 38 units and the terminator one more. A buffer of 38 gives 0, and with 39 the
    // returned count includes the terminator.
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
    ASSERT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), Wide(kSampleText));
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(buffer, &clsid), S_OK);
    EXPECT_EQ(clsid, kSample);
    IID iid{};
    EXPECT_EQ(IIDFromString(buffer, &iid), S_OK);
    EXPECT_EQ(iid, kSample);
}

TEST(Guid, WideParseReportsTheStringErrorOfItsKind) {
    // The third entry is a bare GUID, which the narrow parser accepts but these calls refuse. In
    // the last one the escape takes exactly four digits, so one non-ASCII unit stands in a digit's
    // place and the length stays at 38.
    const std::u16string bad[] = {u"", u"Sonavel.Recorder",
                                  Wide("0002E005-0A1B-C2D3-E4F5-06172839"
                                       "4A5B"),
                                  u"{0002E005-0A1B-C2D3-E4F5-06172839\u4E2DA5B}"};
    for (const std::u16string& text : bad) {
        CLSID clsid = kSample;
        EXPECT_EQ(CLSIDFromString(text.c_str(), &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, kSample) << "untouched on failure";
        IID iid{};
        EXPECT_EQ(IIDFromString(text.c_str(), &iid), CO_E_IIDSTRING);
    }
    CLSID clsid = kSample;
    // Null text is not an error: it succeeds and overwrites the sample with GUID_NULL.
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
}

TEST(Guid, StringFromClsidAllocatesTaskMemory) {
    // Only the difference matters, so blocks already held elsewhere do not disturb the check.
    long before = platform::testing::TaskMemOutstanding();
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
    EXPECT_EQ(std::u16string(text), Wide(kSampleText));
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before + 1);
    CoTaskMemFree(text);
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before);

    platform::testing::FailTaskMemAllocation(1);
    // Starts non-null to prove that the failing call clears the caller's pointer.
    text = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(StringFromIID(kSample, &text), E_OUTOFMEMORY);
    EXPECT_EQ(text, nullptr);
}

} // namespace
