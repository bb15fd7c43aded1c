/*
 * Checks the bounded copy, the comparison and the task-memory duplicate of 16-bit strings. The
 * copy test looks at units beyond the result as well as the text, and the duplicate test balances
 * allocations across success and failure.
 */
#include "com/TaskMem.h"
#include "memsource/WideString.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideString, CopyAlwaysLeavesATerminatorWithinN) {
    struct Case {
        const char16_t* source;
        int n;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"abc", 1, u""},    {u"abc", 2, u"a"},    {u"abc", 3, u"ab"},
        {u"abc", 4, u"abc"}, {u"abc", 10, u"abc"}, {u"", 5, u""},
    };
    for (const Case& c : cases) {
        char16_t buffer[16];
        // The filler makes any stray write visible.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(CopyWideString(buffer, c.source, c.n), buffer);
        EXPECT_EQ(std::u16string(buffer), c.expected) << "n=" << c.n;
        // Nothing is written past the terminator or the n units.
        size_t written = std::min<size_t>(c.n, c.expected.size() + 1);
        // For "abc" with n=2 the result is "a" plus terminator, so units 2 to 15 must still be
        // '#'. For "" with n=5 only unit 0 may change: the rest is not padded with zeros.
        for (size_t i = written; i < 16; ++i)
            EXPECT_EQ(buffer[i], u'#') << "n=" << c.n << " unit " << i;
    }
    // With n=0 there is no room even for a terminator.
    char16_t untouched = u'#';
    CopyWideString(&untouched, u"abc", 0);
    EXPECT_EQ(untouched, u'#');
}

TEST(WideString, CompareOrdersByUnsignedUnits) {
    EXPECT_EQ(CompareWideStrings(u"Output", u"Output"), 0);
    EXPECT_LT(CompareWideStrings(u"Out", u"Output"), 0);
    EXPECT_NE(CompareWideStrings(u"output", u"Output"), 0);
    // As a signed 16-bit value 0x8000 would be negative and sort below "A"; unsigned, the
    // difference is 32768 - 65 = 32703.
    const char16_t high[] = {0x8000, 0};
    EXPECT_GT(CompareWideStrings(high, u"A"), 0);
    EXPECT_EQ(CompareWideStrings(high, u"A"), 0x8000 - 0x41);
}

TEST(WideString, DuplicateInTaskMemory) {
    long before = platform::testing::TaskMemOutstanding();
    LPWSTR copy = nullptr;
    // An empty string still yields an allocated block holding just the terminator.
    ASSERT_EQ(DuplicateWideString(u"", &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 0);
    CoTaskMemFree(copy);

    ASSERT_EQ(DuplicateWideString(u"Output", &copy), S_OK);
    EXPECT_EQ(std::u16string(copy), u"Output");
    EXPECT_EQ(WideStringLength(copy), 6);
    CoTaskMemFree(copy);

    EXPECT_EQ(DuplicateWideString(u"x", nullptr), E_POINTER);
    // A non-null start value proves that the failed call itself sets the output to null.
    copy = reinterpret_cast<LPWSTR>(1);
    platform::testing::FailTaskMemAllocation(1);
    EXPECT_EQ(DuplicateWideString(u"Output", &copy), E_OUTOFMEMORY);
    platform::testing::FailTaskMemAllocation(0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before);
}

} // namespace
