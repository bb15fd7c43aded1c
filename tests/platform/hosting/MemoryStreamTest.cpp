/*
 * Drives an in-memory IStream through its COM methods and compares the results with the bytes that
 * platform::MemoryStreamBytes returns. Tests create their stream into a StreamRef, which releases
 * it even when an ASSERT leaves the test early. Position and ReadAll wrap Seek and Read; ReadAll
 * moves the position, so the order of calls matters. Clones share one set of bytes but each has
 * its own position, and the copy and thread tests build on that.
 */
#include "hosting/ObjIdl.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Owns one reference, filled in through &s.p. A copy would release the same reference twice, so
// hand on the raw p instead.
struct StreamRef {
    IStream* p = nullptr;
    ~StreamRef() {
        if (p)
            p->Release();
    }
};

LARGE_INTEGER Offset(LONGLONG value) {
    LARGE_INTEGER li;
    li.QuadPart = value;
    return li;
}

// A move of 0 from the current position reports it without changing it, so this can be called
// between reads.
ULONGLONG Position(IStream* s) {
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(Offset(0), STREAM_SEEK_CUR, &pos), S_OK);
    return pos.QuadPart;
}

// Makes a single Read of at most max bytes and cuts the buffer to the reported count; otherwise
// its zero filling would be compared too.
std::string ReadAll(IStream* s, ULONG max = 64) {
    std::string out(max, '\0');
    ULONG got = 0;
    EXPECT_EQ(s->Read(out.data(), max, &got), S_OK);
    out.resize(got);
    return out;
}

TEST(MemoryStream, StartsAtZeroWithACopyOfTheBytes) {
    char data[] = "abcdef";
    StreamRef s;
    ASSERT_EQ(platform::CreateMemoryStream(data, 6, &s.p), S_OK);
    // A stream that had kept the caller's pointer would now read "Xbcdef".
    data[0] = 'X';
    EXPECT_EQ(Position(s.p), 0u);
    EXPECT_EQ(ReadAll(s.p), "abcdef");
    // At the end a read succeeds with nothing read.
    EXPECT_EQ(ReadAll(s.p), "");
    STATSTG stat{};
    ASSERT_EQ(s.p->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);
    EXPECT_EQ(stat.pwcsName, nullptr);
}

TEST(MemoryStream, SeekFromEachOrigin) {
    struct Case {
        LONGLONG move;
        DWORD origin;
        HRESULT result;
        ULONGLONG position; // after the call (unchanged on failure)
    };
    // With 10 bytes, -1 from the end is 9. Both 3 - 4 and 10 - 11 fall before the start and are
    // refused, as is 7, which is no origin.
    const Case cases[] = {
        {2, STREAM_SEEK_SET, S_OK, 2},
        {1, STREAM_SEEK_CUR, S_OK, 4}, // from the 3 set before each case
        {-1, STREAM_SEEK_END, S_OK, 9},
        {5, STREAM_SEEK_END, S_OK, 15}, // past the end is allowed
        {-4, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 3},
        {-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 3},
        {0, 7, STG_E_INVALIDFUNCTION, 3},
    };
    StreamRef s;
    ASSERT_EQ(platform::CreateMemoryStream("0123456789", 10, &s.p), S_OK);
    for (const Case& c : cases) {
        // Every case starts from 3, so a failed seek can be seen to leave the position alone.
        ASSERT_EQ(s.p->Seek(Offset(3), STREAM_SEEK_SET, nullptr), S_OK);
        ULARGE_INTEGER reported{};
        // No case expects this value, so a successful seek that reports nothing is noticed.
        reported.QuadPart = 12345;
        EXPECT_EQ(s.p->Seek(Offset(c.move), c.origin, &reported), c.result)
            << c.move << " from " << c.origin;
        EXPECT_EQ(Position(s.p), c.position) << c.move << " from " << c.origin;
        if (c.result == S_OK) {
            EXPECT_EQ(reported.QuadPart, c.position);
        }
    }
}

TEST(MemoryStream, WritePastTheEndGrowsAndFillsTheGapWithZeros) {
    StreamRef s;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, &s.p), S_OK);
    ULONG written = 0;
    ASSERT_EQ(s.p->Write("ab", 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    // Writing at 5 after two bytes makes the size 6, with zeros in bytes 2 to 4.
    ASSERT_EQ(s.p->Seek(Offset(5), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s.p->Write("z", 1, nullptr), S_OK);
    // The explicit length is needed because a string built from the literal alone would stop at
    // the first zero.
    EXPECT_EQ(platform::MemoryStreamBytes(s.p), std::string("ab\0\0\0z", 6));
    // Overwrite in the middle keeps the size.
    ASSERT_EQ(s.p->Seek(Offset(1), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s.p->Write("XY", 2, nullptr), S_OK);
    EXPECT_EQ(platform::MemoryStreamBytes(s.p), std::string("aXY\0\0z", 6));
    ULARGE_INTEGER size{};
    size.QuadPart = 2;
    // The last write ended at 3, so cutting the size to 2 leaves the position past the end.
    ASSERT_EQ(s.p->SetSize(size), S_OK);
    EXPECT_EQ(platform::MemoryStreamBytes(s.p), "aX");
    // The position stays beyond the new end; a read there gives nothing.
    EXPECT_EQ(ReadAll(s.p), "");
}

TEST(MemoryStream, ClonesShareTheBytesButNotThePosition) {
    StreamRef s, clone;
    ASSERT_EQ(platform::CreateMemoryStream("hello", 5, &s.p), S_OK);
    ASSERT_EQ(s.p->Seek(Offset(1), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s.p->Clone(&clone.p), S_OK);
    // A clone starts where its source stood when it was cloned.
    EXPECT_EQ(Position(clone.p), 1u);
    EXPECT_EQ(ReadAll(clone.p, 2), "el");
    EXPECT_EQ(Position(s.p), 1u);
    ASSERT_EQ(s.p->Write("A", 1, nullptr), S_OK);
    EXPECT_EQ(platform::MemoryStreamBytes(clone.p), "hAllo");
    // Copy into the clone itself: the rest of the original lands at the clone's position.
    ULARGE_INTEGER all, read{}, written{};
    // The largest count asks for everything up to the end of the source.
    all.QuadPart = ~0ull;
    // The original stands at 2 with "llo" left and the clone at 3, so "hAl" is followed by "llo".
    // The shared bytes grow during the copy, yet only the 3 bytes present at the start are read.
    ASSERT_EQ(s.p->CopyTo(clone.p, all, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    EXPECT_EQ(written.QuadPart, 3u);
    EXPECT_EQ(platform::MemoryStreamBytes(s.p), "hAlllo");
}

TEST(MemoryStream, RefusesNullPointersAndLocking) {
    StreamRef s;
    EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, nullptr), E_POINTER);
    ASSERT_EQ(platform::CreateMemoryStream("x", 1, &s.p), S_OK);
    EXPECT_EQ(s.p->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s.p->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s.p->Stat(nullptr, 0), STG_E_INVALIDPOINTER);
    ULARGE_INTEGER zero{};
    EXPECT_EQ(s.p->LockRegion(zero, zero, LOCK_WRITE), STG_E_INVALIDFUNCTION);
    void* other = nullptr;
    EXPECT_EQ(s.p->QueryInterface(IID_IPersist, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    ISequentialStream* seq = nullptr;
    ASSERT_EQ(s.p->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&seq)), S_OK);
    // One reference remains, the one in s, so QueryInterface added exactly one.
    EXPECT_EQ(seq->Release(), 1u);
}

TEST(MemoryStream, ClonesWrittenOnSeveralThreadsKeepEveryByte) {
    StreamRef s;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, &s.p), S_OK);
    const int kThreads = 4, kWrites = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread gets its own clone, and so its own position, and releases that reference
        // itself.
        IStream* clone = nullptr;
        ASSERT_EQ(s.p->Clone(&clone), S_OK);
        threads.emplace_back([clone, t] {
            char c = static_cast<char>('a' + t);
            for (int i = 0; i < kWrites; ++i) {
                clone->Seek(Offset(0), STREAM_SEEK_END, nullptr);
                clone->Write(&c, 1, nullptr);
            }
            clone->Release();
        });
    }
    for (auto& t : threads)
        t.join();
    std::string bytes = platform::MemoryStreamBytes(s.p);
    // After a thread writes at p the size is at least p + 1, so its next seek lands further on.
    // Its 500 writes thus take 500 different places, however the threads overlap.
    ASSERT_GE(bytes.size(), static_cast<size_t>(kWrites));
    // Seek and write are separate calls, so writers may overwrite each other, but nothing is
    // torn: every byte is one a writer wrote.
    for (char c : bytes)
        EXPECT_TRUE(c >= 'a' && c < 'a' + kThreads);
}

} // namespace
