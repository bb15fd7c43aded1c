/*
 * Checks conversion between UTF-16 and the multi-byte code pages, with 936 as the ANSI one,
 * through the Win32 calls and the platform:: helpers. ToWide and ToBytes ask for the size first
 * and then convert, so most value tests cover both uses of a call. The contract tests call the
 * functions directly to check counts, short buffers and error codes, clearing the last error first
 * so that an old one cannot pass. A sweep over two-byte codes and a threaded test complete the
 * set.
 */
#include "win32/CodePage.h"
#include "win32/Errors.h"
#include "win32/Handle.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// "你好" in code page 936, and a character whose second byte is 0x5C ('\'): U+661E.
const char kHelloGbk[] = "\xC4\xE3\xBA\xC3";
const char kBackslashTrailGbk[] = "\x95\x5C";

// The first call has no buffer and returns the size needed, the second fills it. The count is
// explicit, so no terminator is included. A failed call returns 0 and shows up as an empty string.
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                                     nullptr, 0);
    std::u16string out(static_cast<size_t>(needed), u'\0');
    if (needed > 0)
        MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), &out[0],
                            needed);
    return out;
}

// Both calls receive usedDefault, so afterwards it holds the result of the converting call. It
// must stay null for CP_UTF8, which refuses it.
std::string ToBytes(UINT codePage, const std::u16string& wide, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr) {
    int needed = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, defaultChar, usedDefault);
    std::string out(static_cast<size_t>(needed), '\0');
    if (needed > 0)
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &out[0],
                            needed, defaultChar, usedDefault);
    return out;
}

TEST(CodePage, AnsiCodePageIs936) {
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_TRUE(IsDBCSLeadByte(0x95));
    // 0x5C may follow a lead byte but never starts a pair, so a lone backslash stays a character
    // of its own.
    EXPECT_FALSE(IsDBCSLeadByte('\\'));
    EXPECT_FALSE(IsDBCSLeadByte(0x80));
}

TEST(CodePage, MultiByteToWideCharConvertsEachCodePage) {
    struct Case {
        UINT codePage;
        std::string bytes;
        std::u16string wide;
    };
    // 0x95 0x5C must become one character, not something followed by a backslash. In "\x81 x" only
    // the lead byte is replaced and the space survives. Code page 936 substitutes '?' and UTF-8
    // U+FFFD; the cut-off pair E4 BD gives one replacement, not two.
    const Case cases[] = {
        {CP_ACP, "plain", u"plain"},
        {CP_ACP, kHelloGbk, u"你好"},
        {CP_ACP, kBackslashTrailGbk, u"\u661E"},
        {CP_ACP, "a\x80z", u"a\u20ACz"},
        {936, kHelloGbk, u"你好"},
        // Bytes that are no character of the code page: a lone high byte, a lead byte with a
        // trail that cannot follow it, and a lead byte cut off at the end.
        {CP_ACP, "a\xFFz", u"a?z"},
        {CP_ACP, "\x81 x", u"? x"},
        {CP_ACP, "x\x81", u"x?"},
        {CP_UTF8, "\xC3\xA9t\xC3\xA9", u"été"},
        {CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
        {CP_UTF8, "a\xC3(", u"a\uFFFD("},
        {CP_UTF8, "\xE4\xBD", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ToWide(c.codePage, c.bytes), c.wide);
    }
}

TEST(CodePage, MultiByteToWideCharFollowsItsCountAndBufferContract) {
    WCHAR buffer[8];
    // -1: the terminator is converted and counted.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kHelloGbk, -1, nullptr, 0), 3);
    // Four bytes make two characters, and the terminator is the third.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, kHelloGbk, -1, buffer, 8), 3);
    EXPECT_EQ(std::u16string(buffer), u"你好");
    EXPECT_EQ(buffer[2], 0);
    // An explicit count converts that many bytes and no terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kHelloGbk, 2, buffer, 8), 1);

    SetLastError(0);
    // Three units are needed and two are offered, so the call returns 0 rather than a partial
    // count.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kHelloGbk, -1, buffer, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    struct Bad {
        UINT codePage;
        DWORD flags;
        const char* input;
        int count;
        WCHAR* output;
        int outputCount;
        DWORD error;
    };
    // MB_ERR_INVALID_CHARS turns input that would otherwise be replaced into a failure. ED A0 80
    // would encode the surrogate U+D800, which UTF-8 does not allow.
    const Bad bad[] = {
        {CP_ACP, 0, nullptr, 3, buffer, 8, ERROR_INVALID_PARAMETER},
        {CP_ACP, 0, "abc", 0, buffer, 8, ERROR_INVALID_PARAMETER},
        {CP_ACP, 0, "abc", -2, buffer, 8, ERROR_INVALID_PARAMETER},
        {CP_ACP, 0, "abc", 3, nullptr, 8, ERROR_INVALID_PARAMETER},
        {CP_ACP, 0, "abc", 3, buffer, -1, ERROR_INVALID_PARAMETER},
        {1200, 0, "abc", 3, buffer, 8, ERROR_INVALID_PARAMETER},
        {54321, 0, "abc", 3, buffer, 8, ERROR_INVALID_PARAMETER},
        {CP_UTF8, MB_PRECOMPOSED, "abc", 3, buffer, 8, ERROR_INVALID_FLAGS},
        {CP_ACP, 0x100, "abc", 3, buffer, 8, ERROR_INVALID_FLAGS},
        {CP_ACP, MB_ERR_INVALID_CHARS, "a\xFF", 2, buffer, 8, ERROR_NO_UNICODE_TRANSLATION},
        {CP_ACP, MB_ERR_INVALID_CHARS, "x\x81", 2, buffer, 8, ERROR_NO_UNICODE_TRANSLATION},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3(", 2, buffer, 8, ERROR_NO_UNICODE_TRANSLATION},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", 3, buffer, 8, ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::Message() << b.codePage << " " << (b.input ? b.input : "null"));
        SetLastError(0);
        EXPECT_EQ(
            MultiByteToWideChar(b.codePage, b.flags, b.input, b.count, b.output, b.outputCount), 0);
        EXPECT_EQ(GetLastError(), b.error);
    }
}

TEST(CodePage, WideCharToMultiByteReplacesWhatTheCodePageCannotHold) {
    // Starting from TRUE shows that the call itself stores FALSE when nothing was replaced.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(ToBytes(CP_ACP, u"你好", &usedDefault), kHelloGbk);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(ToBytes(CP_ACP, u"\u661E", &usedDefault), kBackslashTrailGbk);

    // Hangul is not in code page 936; a character outside the basic plane is one character.
    EXPECT_EQ(ToBytes(CP_ACP, u"a한b", &usedDefault), "a?b");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(ToBytes(CP_ACP, u"\U0001F600", &usedDefault), "?");
    // A surrogate without its partner is replaced on its own, and the letters around it are kept.
    EXPECT_EQ(ToBytes(CP_ACP, u"x\xD800y", &usedDefault), "x?y");
    EXPECT_EQ(ToBytes(CP_ACP, u"한", &usedDefault, "*"), "*");
    // The default may be a two-byte character; only the first character of the given string is
    // used.
    EXPECT_EQ(ToBytes(CP_ACP, u"한", nullptr, kHelloGbk), "\xC4\xE3");

    EXPECT_EQ(ToBytes(CP_UTF8, u"你\U0001F600"), "\xE4\xBD\xA0\xF0\x9F\x98\x80");
    // UTF-8 has no default character here, so a lone surrogate becomes U+FFFD, stored as EF BF BD.
    EXPECT_EQ(ToBytes(CP_UTF8, u"x\xDC00"), "x\xEF\xBF\xBD");
}

TEST(CodePage, WideCharToMultiByteFollowsItsCountAndBufferContract) {
    char buffer[8];
    // Two characters of two bytes each and the terminator make 5.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"你好", -1, nullptr, 0, nullptr, nullptr), 5);
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"你好", -1, buffer, 8, nullptr, nullptr), 5);
    EXPECT_STREQ(buffer, kHelloGbk);

    SetLastError(0);
    // Four bytes would hold both characters but not the terminator, which counts as well.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"你好", -1, buffer, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    BOOL used = FALSE;
    struct Bad {
        UINT codePage;
        DWORD flags;
        const WCHAR* input;
        int count;
        LPCSTR defaultChar;
        LPBOOL usedDefault;
        DWORD error;
    };
    // CP_UTF8 accepts neither a default character nor a place to report its use.
    // WC_ERR_INVALID_CHARS is valid for CP_UTF8 but not for CP_ACP.
    const Bad bad[] = {
        {CP_ACP, 0, nullptr, 1, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {CP_ACP, 0, u"a", 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, u"a", 1, "?", nullptr, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, u"a", 1, nullptr, &used, ERROR_INVALID_PARAMETER},
        {CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, nullptr, nullptr, ERROR_INVALID_FLAGS},
        {CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, nullptr, nullptr, ERROR_INVALID_FLAGS},
        {CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, nullptr, nullptr,
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::Message() << b.codePage << " flags " << b.flags);
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(b.codePage, b.flags, b.input, b.count, buffer, 8,
                                      b.defaultChar, b.usedDefault),
                  0);
        EXPECT_EQ(GetLastError(), b.error);
    }
}

// Every two-byte character of the code page survives the way to UTF-16 and back.
TEST(CodePage, EveryDoubleByteCharacterRoundTrips) {
    int characters = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            WCHAR wide[2];
            // Strict mode returns 0 for a pair that is no character, so it is skipped; otherwise
            // its '?' would be taken for a result. The second unit of the buffer leaves room for a
            // pair wrongly read as two characters, which the next check catches.
            int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, 2, wide, 2);
            if (n == 0)
                continue;
            ASSERT_EQ(n, 1) << lead << " " << trail;
            char back[4];
            BOOL usedDefault = FALSE;
            ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 1, back, 4, nullptr, &usedDefault), 2)
                << lead << " " << trail;
            EXPECT_FALSE(usedDefault);
            EXPECT_EQ(std::string(back, 2), std::string(bytes, 2));
            ++characters;
        }
    }
    // Without a minimum the test would also pass if every pair were rejected.
    EXPECT_GT(characters, 21000); // GBK holds 21886 characters
}

TEST(CodePage, PlatformConversionsAgreeWithTheCalls) {
    EXPECT_EQ(platform::AnsiToUtf8(kHelloGbk), "你好");
    EXPECT_EQ(platform::Utf8ToAnsi("你好"), kHelloGbk);
    // Hangul has no place in code page 936, so the helper substitutes '?' just as the call does.
    EXPECT_EQ(platform::Utf8ToAnsi("a한"), "a?");
    EXPECT_EQ(platform::AnsiToWide(kBackslashTrailGbk), u"\u661E");
    EXPECT_EQ(platform::WideToAnsi(u"\u661E"), kBackslashTrailGbk);
    EXPECT_EQ(platform::Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(platform::WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::WideLength(u"abc"), 3u);
    // A null string counts as empty.
    EXPECT_EQ(platform::WideLength(nullptr), 0u);
}

// The conversions keep iconv state per thread: concurrent callers must not disturb each other.
TEST(CodePage, ConcurrentConversionsStayCorrect) {
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the totals are read only
    // after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                // The second conversion ends in a character the code page lacks, so the
                // replacement path runs concurrently too.
                if (platform::AnsiToUtf8(kHelloGbk) != "你好" ||
                    platform::Utf8ToAnsi("你好한") != std::string(kHelloGbk) + "?")
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

} // namespace
