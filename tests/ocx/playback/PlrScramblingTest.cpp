#include "playback/PlrScrambling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<BYTE> Counting(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
    return bytes;
}

TEST(PlrScrambling, TheKeyIsTheFirstFourBytesOfAnEightByteAsciiConstant) {
    EXPECT_EQ(std::strlen(kPlrKeyConstant), 8u);
    for (char c : kPlrKeyConstant)
        EXPECT_TRUE(c == '\0' || (c > 0x20 && c < 0x7F));
    EXPECT_EQ(kPlrKeyBytes, 4u);
}

TEST(PlrScrambling, OnlyTheBytesFromOffset1000OnAreXoredWithTheKeyInTurn) {
    const BYTE* key = reinterpret_cast<const BYTE*>(kPlrKeyConstant);
    struct Case {
        DWORD length;
        // (offset, key byte) pairs that change; every other byte stays.
        std::vector<std::pair<size_t, int>> changed;
    };
    const Case cases[] = {
        {0, {}},
        {999, {}},
        {1000, {}},
        {1001, {{1000, 0}}},
        {1005, {{1000, 0}, {1001, 1}, {1002, 2}, {1003, 3}, {1004, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<BYTE> plain = Counting(c.length);
        std::vector<BYTE> bytes = plain;
        ScramblePlr(bytes.data(), c.length);
        std::vector<BYTE> expected = plain;
        for (auto [offset, keyByte] : c.changed)
            expected[offset] ^= key[keyByte];
        EXPECT_EQ(bytes, expected);
        // The same operation undoes it.
        ScramblePlr(bytes.data(), c.length);
        EXPECT_EQ(bytes, plain);
    }
}

TEST(PlrScrambling, PiecesAtTheirOffsetsScrambleAsTheWholeFileDoes) {
    const size_t size = 5003;
    std::vector<BYTE> whole = Counting(size);
    ScramblePlr(whole.data(), static_cast<DWORD>(size));
    for (size_t piece : {1, 3, 999, 1000, 1001, 4096}) {
        SCOPED_TRACE(piece);
        std::vector<BYTE> bytes = Counting(size);
        for (size_t at = 0; at < size; at += piece)
            ScramblePlrAt(bytes.data() + at, std::min(piece, size - at), at);
        EXPECT_EQ(bytes, whole);
    }
}

} // namespace
