/*
 * Pins down how a BSTR lies in memory and who owns it: a byte count ahead of the characters, a
 * null character behind them, and one task memory block for the whole. The tests check lengths,
 * null arguments, replacement and refused sizes, using the block counter and the failure switch of
 * platform::testing. Both are shared by the process, so a test frees what it allocates and sets
 * the switch back to 0.
 */
#include "com/TaskMem.h"
#include "com/Variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reads the count stored just before the first character. It is in bytes and leaves out the
// terminator; the string must not be null.
DWORD PrefixOf(BSTR b) {
    DWORD length;
    std::memcpy(&length, reinterpret_cast<BYTE*>(b) - sizeof(DWORD), sizeof length);
    return length;
}

TEST(Bstr, EmbeddedNullsCountInTheLengthAndATerminatorFollows) {
    const OLECHAR text[] = {u'a', 0, u'b', 0, u'c'};
    BSTR b = SysAllocStringLen(text, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    EXPECT_EQ(PrefixOf(b), 10u);
    EXPECT_EQ(std::memcmp(b, text, sizeof text), 0);
    EXPECT_EQ(b[5], 0);
    SysFreeString(b);
}

TEST(Bstr, ByteLengthMayBeOddAndStillEndsWithAWholeNullCharacter) {
    BSTR b = SysAllocStringByteLen("xyz", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // Three bytes hold one whole two-byte character; the odd byte is not counted.
    EXPECT_EQ(SysStringLen(b), 1u);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(b);
    EXPECT_EQ(std::memcmp(bytes, "xyz", 3), 0);
    // The terminator starts at the odd offset 3, so its two bytes are checked singly.
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0);
    SysFreeString(b);
}

TEST(Bstr, NullSourcesAndNullStrings) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR zeroed = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(SysStringLen(zeroed), 4u);
    // Index 4 is the terminator, hence the inclusive bound.
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(zeroed[i], 0) << i;
    SysFreeString(zeroed);

    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);
}

TEST(Bstr, StopsAtTheFirstNullWhenNoLengthIsGiven) {
    const OLECHAR text[] = {u'h', u'i', 0, u'x', 0};
    BSTR b = SysAllocString(text);
    EXPECT_EQ(SysStringLen(b), 2u);
    SysFreeString(b);
}

TEST(Bstr, ReallocationMayReadFromTheStringItReplaces) {
    BSTR b = SysAllocString(u"hello world");
    // The source lies inside the block being replaced, so it has to be copied before that block is
    // freed.
    ASSERT_TRUE(SysReAllocString(&b, b + 6));
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"world");
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 1, 3));
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"orl");
    SysFreeString(b);
}

TEST(Bstr, LengthsBeyondThePrefixAreRefused) {
    long before = platform::testing::TaskMemOutstanding();
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
    // 0x80000000 characters of two bytes are 2^32 bytes, which would wrap to 0 in a 32-bit count.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before);
}

TEST(Bstr, EachStringIsOneTaskMemoryBlockFreedBySysFreeString) {
    long before = platform::testing::TaskMemOutstanding();
    BSTR a = SysAllocString(u"a");
    BSTR b = SysAllocStringByteLen(nullptr, 7);
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before + 2);
    SysFreeString(a);
    SysFreeString(b);
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before);
}

TEST(Bstr, OutOfMemoryGivesNullAndLeavesTheOldStringInPlace) {
    BSTR b = SysAllocString(u"keep");
    platform::testing::FailTaskMemAllocation(1);
    EXPECT_EQ(SysAllocString(u"x"), nullptr);
    platform::testing::FailTaskMemAllocation(1);
    // A failed replacement must neither free the old string nor change the pointer.
    EXPECT_FALSE(SysReAllocString(&b, u"replacement"));
    platform::testing::FailTaskMemAllocation(0);
    EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"keep");
    SysFreeString(b);
}

} // namespace
