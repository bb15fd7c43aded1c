#include "playback/MemoryStream.h"
#include "win32/Sync.h"
#include "win32/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
    return bytes;
}

// Reads with the lock held around the position change, as the read worker does.
DWORD ReadAt(CMemoryStream& stream, LONGLONG position, DWORD count, BYTE* buffer,
             HRESULT* pPositionResult = nullptr) {
    stream.LockStream();
    HRESULT hr = stream.SetPosition(position);
    if (pPositionResult != nullptr)
        *pPositionResult = hr;
    DWORD read = 0xDEAD;
    EXPECT_EQ(stream.ReadBytes(buffer, count, FALSE, &read), S_OK);
    stream.UnlockStream();
    return read;
}

struct PositionCase {
    const char* name;
    LONGLONG total;
    LONGLONG position;
    DWORD count;
    HRESULT positionResult;
    // Where the read starts (the old position stays after a refused one) and what it gives.
    LONGLONG readFrom;
    DWORD expectRead;
};

TEST(MemoryStream, PositionsAndReadsAtTheEdges) {
    const PositionCase cases[] = {
        {"empty stream", 0, 0, 16, S_OK, 0, 0},
        {"empty stream, past the end", 0, 1, 16, S_FALSE, 0, 0},
        {"inside", 1000, 10, 100, S_OK, 10, 100},
        {"ending exactly at the end", 1000, 900, 100, S_OK, 900, 100},
        {"at the end", 1000, 1000, 16, S_OK, 1000, 0},
        {"read past the end", 5000, 4900, 4096, S_OK, 4900, 100},
        {"one byte more than remains", 1000, 900, 101, S_OK, 900, 100},
        {"one byte more than a single remaining byte", 1000, 999, 2, S_OK, 999, 1},
        {"negative position", 1000, -1, 10, S_FALSE, 0, 10},
        {"one past the end", 1000, 1001, 10, S_FALSE, 0, 10},
        {"zero bytes", 1000, 500, 0, S_OK, 500, 0},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> data = Pattern(static_cast<size_t>(c.total));
        CMemoryStream stream(data.data(), c.total, CMemoryStream::kNoPacing);
        std::vector<BYTE> buffer(c.count + 1, 0xEE);
        HRESULT positionResult = E_FAIL;
        DWORD read = ReadAt(stream, c.position, c.count, buffer.data(), &positionResult);
        EXPECT_EQ(positionResult, c.positionResult);
        ASSERT_EQ(read, c.expectRead);
        for (DWORD i = 0; i < read; ++i)
            ASSERT_EQ(buffer[i], data[static_cast<size_t>(c.readFrom) + i]) << "byte " << i;
        EXPECT_EQ(buffer[read], 0xEE) << "nothing written beyond the bytes read";
        EXPECT_EQ(stream.GetLength(nullptr), c.total);
    }
}

TEST(MemoryStream, ReadsMoveThePositionOnAndStopAtTheEnd) {
    std::vector<BYTE> data = Pattern(5000);
    CMemoryStream stream(data.data(), 5000, CMemoryStream::kNoPacing);
    std::vector<BYTE> buffer(4096);
    ReadAt(stream, 4900, 4096, buffer.data());
    DWORD read = 0xDEAD;
    EXPECT_EQ(stream.ReadBytes(buffer.data(), 4096, TRUE, &read), S_OK);
    EXPECT_EQ(read, 0u) << "the cut read left the position at the total";

    stream.SetPosition(100);
    ASSERT_EQ(stream.ReadBytes(buffer.data(), 10, FALSE, &read), S_OK);
    ASSERT_EQ(stream.ReadBytes(buffer.data() + 10, 10, FALSE, &read), S_OK);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 20, data.begin() + 100));
}

TEST(MemoryStream, WithoutPacingTheWholeLengthIsAvailableAfterAMillisecond) {
    std::vector<BYTE> data = Pattern(1 << 20);
    CMemoryStream stream(data.data(), 1 << 20, CMemoryStream::kNoPacing);
    DWORD start = timeGetTime();
    while (timeGetTime() - start < 2)
        Sleep(1);
    LONGLONG available = -1;
    EXPECT_EQ(stream.GetLength(&available), 1 << 20);
    EXPECT_EQ(available, 1 << 20);
    EXPECT_EQ(stream.GetAlignment(), 1u);
}

TEST(MemoryStream, PacedAvailabilityGrowsWithTheClock) {
    std::vector<BYTE> data = Pattern(1 << 20);
    CMemoryStream stream(data.data(), 1 << 20, 8);
    LONGLONG available = -1;
    EXPECT_EQ(stream.GetLength(&available), 1 << 20);
    EXPECT_GE(available, 0);
    EXPECT_LT(available, 1 << 20) << "a megabyte at 8 bytes per millisecond takes two minutes";
    EXPECT_EQ(available % 8, 0);
}

TEST(MemoryStream, PacedReadsWaitUntilTheirLastByteIsDue_Waits) {
    std::vector<BYTE> data = Pattern(1600);
    auto begin = std::chrono::steady_clock::now();
    CMemoryStream stream(data.data(), 1600, 8);
    std::vector<BYTE> buffer(800);
    auto milliseconds = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - begin)
            .count();
    };
    DWORD read = 0;
    ASSERT_EQ(stream.ReadBytes(buffer.data(), 800, FALSE, &read), S_OK);
    ASSERT_EQ(read, 800u);
    // The clock counts whole milliseconds, so the start may be read up to one late.
    EXPECT_GE(milliseconds(), 99);
    ASSERT_EQ(stream.ReadBytes(buffer.data(), 800, FALSE, &read), S_OK);
    ASSERT_EQ(read, 800u);
    EXPECT_GE(milliseconds(), 199);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin() + 800));
}

} // namespace
