/*
 * Pins down the behaviour of CString: building, searching, cutting, changing, comparing and
 * copying text, and writing through its raw buffer. Most operations are rows of one table, each
 * run through a function that turns its outcome into a std::string, so positions, lengths and
 * texts share one comparison. Several rows use GBK text to check that two-byte characters are
 * treated as units.
 */
#include "afx/String.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

TEST(CString, OperationsGiveTheirPublishedResults) {
    const CString abc("abcabc");
    // "\xC4\x5C" is one GBK character whose second byte is '\\'; "\xB2\x61" one whose second
    // byte is 'a'.
    const CString gbk("x\xC4\x5Cy\\z\xB2\x61");
    // Positions are byte offsets. In gbk, x is at 0, a pair at 1 and 2, y at 3, the real backslash
    // at 4, z at 5 and a pair at 6 and 7. Find('\\') therefore gives 4 although byte 2 has the
    // same value, and "\\y" is not found because its only match would start inside a pair. Both
    // shared strings are const, so no row can disturb another.
    struct Case {
        const char* what;
        std::function<std::string()> run;
        std::string expected;
    } cases[] = {
        {"concatenation", [] { return std::string(CString("C:/Pelorant") + "/temp.wav"); },
         "C:/Pelorant/temp.wav"},
        {"char and pointer on the left", [] { return std::string('[' + ("x" + CString("y"))); },
         "[xy"},
        {"+= of every kind",
         [] {
             CString s;
             s += "ab";
             s += 'c';
             s += CString("d");
             return std::string(s);
         },
         "abcd"},
        {"null pointer is empty",
         [] { return std::to_string(CString(static_cast<LPCSTR>(nullptr)).GetLength()); }, "0"},
        {"repeated char", [] { return std::string(CString('-', 3)); }, "---"},
        {"Find char", [&] { return std::to_string(abc.Find('c')); }, "2"},
        {"Find char from start", [&] { return std::to_string(abc.Find('a', 1)); }, "3"},
        {"Find char past the end", [&] { return std::to_string(abc.Find('a', 6)); }, "-1"},
        {"Find substring", [&] { return std::to_string(abc.Find("ca")); }, "2"},
        {"Find substring from start", [&] { return std::to_string(abc.Find("bc", 2)); }, "4"},
        {"Find missing", [&] { return std::to_string(abc.Find("cb")); }, "-1"},
        {"Find empty", [&] { return std::to_string(abc.Find("", 2)); }, "2"},
        {"ReverseFind", [&] { return std::to_string(abc.ReverseFind('b')); }, "4"},
        {"ReverseFind missing", [&] { return std::to_string(abc.ReverseFind('z')); }, "-1"},
        {"Left", [&] { return std::string(abc.Left(2)); }, "ab"},
        {"Left clamps", [&] { return std::string(abc.Left(100)); }, "abcabc"},
        {"Left negative", [&] { return std::string(abc.Left(-1)); }, ""},
        {"Mid one argument", [&] { return std::string(abc.Mid(4)); }, "bc"},
        {"Mid two arguments", [&] { return std::string(abc.Mid(1, 3)); }, "bca"},
        {"Mid past the end", [&] { return std::string(abc.Mid(9, 2)); }, ""},
        {"Mid count clamps", [&] { return std::string(abc.Mid(5, 9)); }, "c"},
        {"Right", [&] { return std::string(abc.Right(2)); }, "bc"},
        {"Right clamps", [&] { return std::string(abc.Right(9)); }, "abcabc"},
        {"Format",
         [] {
             CString s;
             s.Format("%d\n", 3);
             return std::string(s);
         },
         "3\n"},
        {"Format long text",
         [] {
             // The length is 300 + 1 + 300 = 601. The temporary strings live until the end of the
             // whole statement, so their c_str() pointers stay valid during the call.
             CString s;
             s.Format("%s|%s", std::string(300, 'a').c_str(), std::string(300, 'b').c_str());
             return std::to_string(s.GetLength());
         },
         "601"},
        {"MakeUpper",
         [] {
             CString s("abC1");
             s.MakeUpper();
             return std::string(s);
         },
         "ABC1"},
        {"MakeLower",
         [] {
             CString s("AbC1");
             s.MakeLower();
             return std::string(s);
         },
         "abc1"},
        {"Trim",
         [] {
             // Only the ends are trimmed: tabs, carriage returns and newlines count as white
             // space, and the space between a and b stays.
             CString s(" \t a b \r\n");
             s.TrimLeft();
             s.TrimRight();
             return std::string(s);
         },
         "a b"},
        {"Replace text",
         [] {
             CString s("a/b/c");
             // Replace returns the number of replacements, which the row puts in front of the
             // text: 2, then a, b and c with two backslashes between them.
             int n = s.Replace("/", "\\\\");
             return std::to_string(n) + std::string(s);
         },
         "2a\\\\b\\\\c"},
        // Double-byte characters: their second bytes are never found or changed on their own.
        {"GBK Find skips trail bytes", [&] { return std::to_string(gbk.Find('\\')); }, "4"},
        {"GBK ReverseFind skips trail bytes", [&] { return std::to_string(gbk.ReverseFind('a')); },
         "-1"},
        {"GBK Find substring at boundaries", [&] { return std::to_string(gbk.Find("\\y")); }, "-1"},
        {"GBK MakeUpper keeps characters",
         [&] {
             // Works on a copy because gbk is const. The last pair's second byte has the value of
             // 'a'; raising it to 'A' would turn the pair into a different character.
             CString s(gbk);
             s.MakeUpper();
             return std::string(s);
         },
         "X\xC4\x5CY\\Z\xB2\x61"},
        {"GBK Replace keeps characters",
         [&] {
             CString s(gbk);
             // Only the backslash at offset 4 changes; the equal byte at offset 2 belongs to a
             // pair and stays.
             s.Replace('\\', '/');
             return std::string(s);
         },
         "x\xC4\x5Cy/z\xB2\x61"},
        {"GBK MakeReverse keeps pairs",
         [] {
             // The literal is split because a hex escape takes in every hex digit that follows,
             // and b is one. Reversal swaps the characters but keeps the two bytes of the pair in
             // their order.
             CString s("a\xB2\x61"
                       "b");
             s.MakeReverse();
             return std::string(s);
         },
         "b\xB2\x61"
         "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(CString, ComparisonsWithStringsAndPointers) {
    CString a("apple");
    CString b("banana");
    EXPECT_TRUE(a == "apple");
    EXPECT_TRUE("apple" == a);
    EXPECT_TRUE(a == CString("apple"));
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a != "Apple");
    EXPECT_TRUE("x" != a);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a < "b");
    EXPECT_TRUE("a" < a);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a && a >= a);
    // Bytes compare unsigned: a GBK lead byte sorts after ASCII.
    EXPECT_TRUE(CString("z") < CString("\xB2\x61"));
    EXPECT_EQ(a.CompareNoCase("APPLE"), 0);
    // A string that is a prefix of another sorts before it, so the result is negative.
    EXPECT_LT(a.Compare("apples"), 0);
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_TRUE(CString() == "");
}

TEST(CString, ValueSemantics) {
    CString original("volumSet");
    CString copy = original;
    // Both the change in place and the append must affect the copy alone, whether or not the two
    // strings share storage internally.
    copy.SetAt(0, 'V');
    copy += "!";
    EXPECT_EQ(std::string(original), "volumSet");
    EXPECT_EQ(std::string(copy), "VolumSet!");
    LPCTSTR view = original;
    EXPECT_STREQ(view, "volumSet");
    original.Empty();
    EXPECT_TRUE(original.IsEmpty());
    EXPECT_EQ(copy.GetAt(1), 'o');
}

TEST(CString, GetBufferAndReleaseBuffer) {
    CString s("ab");
    char* buffer = s.GetBuffer(10);
    EXPECT_STREQ(buffer, "ab"); // the text is kept
    // GetBuffer(10) gives room for ten characters and a terminator, hence the limit of 11.
    std::snprintf(buffer, 11, "%s", "hello");
    // Without an argument the length is measured up to the terminator, giving 5 for "hello".
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(std::string(s), "hello");

    buffer = s.GetBuffer(0);
    buffer[1] = 'E';
    // An explicit length cuts the text: "hEllo" becomes "hEl".
    s.ReleaseBuffer(3);
    EXPECT_EQ(std::string(s), "hEl");

    // The string grows from 3 to 4 characters while keeping "hEl"; the fourth has to be written
    // before it is read.
    buffer = s.GetBufferSetLength(4);
    buffer[3] = 'p';
    s.ReleaseBuffer(4);
    EXPECT_EQ(std::string(s), "hElp");
}

} // namespace
