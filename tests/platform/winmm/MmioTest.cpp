#include "WinmmTestSupport.h"
#include "support/TestRoot.h"
#include "fixtures/Sound.h"
#include "win32/Path.h"
#include "winmm/Mmio.h"
#include "winmm/WaveIn.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using winmmtest::FileSizeLimit;

uint32_t At32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | (uint8_t)bytes[offset + i];
    return value;
}

class MmioTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        platform::MachineRoot(); // makes drive_c
    }
    // Starts a wave file the way the recorder does: RIFF/WAVE, an 18-byte "fmt " chunk holding
    // the whole WAVEFORMATEX (8 kHz mono 8-bit), then a "data" chunk created from the fmt
    // record, size and all, and left open in `chunk` (`riff` open around it).
    static void BeginRecording(HMMIO file, MMCKINFO* riff, MMCKINFO* chunk) {
        riff->fccType = mmioFOURCC('W', 'A', 'V', 'E');
        EXPECT_EQ(MMSYSERR_NOERROR, mmioCreateChunk(file, riff, MMIO_CREATERIFF));
        chunk->ckid = mmioFOURCC('f', 'm', 't', ' ');
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
        chunk->cksize = format.cbSize + 18;
        EXPECT_EQ(MMSYSERR_NOERROR, mmioCreateChunk(file, chunk, 0));
        EXPECT_EQ(18, mmioWrite(file, (const char*)&format, 18));
        EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, chunk, 0));
        chunk->ckid = mmioFOURCC('d', 'a', 't', 'a');
        EXPECT_EQ(MMSYSERR_NOERROR, mmioCreateChunk(file, chunk, 0));
    }
    // Writes a wave file the way the recorder does (BeginRecording), the samples in its "data"
    // chunk sized on ascent.
    bool WriteRecording(const char* path, const std::string& samples, DWORD flags) {
        HMMIO file = mmioOpen(const_cast<LPSTR>(path), nullptr, flags);
        if (!file)
            return false;
        MMCKINFO riff{}, chunk{};
        BeginRecording(file, &riff, &chunk);
        for (size_t at = 0; at < samples.size(); at += 4000) {
            LONG count = (LONG)std::min<size_t>(4000, samples.size() - at);
            EXPECT_EQ(count, mmioWrite(file, samples.data() + at, count));
        }
        EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &chunk, 0));
        EXPECT_EQ((DWORD)samples.size(), chunk.cksize);
        EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &riff, 0));
        return mmioClose(file, 0) == MMSYSERR_NOERROR;
    }
};

TEST_F(MmioTest, RecordingHasRightChunkSizesAndAnOddDataChunkIsPadded) {
    for (size_t n : {size_t(0), size_t(8000), size_t(4001), size_t(1)}) {
        SCOPED_TRACE(n);
        fixtures::Samples samples = fixtures::Counting(n);
        std::string data(samples.begin(), samples.end());
        ASSERT_TRUE(WriteRecording("C:/temp.wav", data, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF));
        std::string file = testsupport::ReadFileBytes(RootPath("drive_c/temp.wav"));
        size_t pad = n & 1;
        ASSERT_EQ(46 + n + pad, file.size());
        EXPECT_EQ("RIFF", file.substr(0, 4));
        EXPECT_EQ(38 + n + pad, At32(file, 4));
        EXPECT_EQ("WAVEfmt ", file.substr(8, 8));
        EXPECT_EQ(18u, At32(file, 16));
        EXPECT_EQ(1u, At32(file, 20) & 0xFFFF); // PCM
        EXPECT_EQ(8000u, At32(file, 24));
        EXPECT_EQ(0u, At32(file, 34) >> 16); // the extra size word
        EXPECT_EQ("data", file.substr(38, 4));
        EXPECT_EQ(n, At32(file, 42));
        EXPECT_EQ(data, file.substr(46, n));
        if (pad) {
            EXPECT_EQ('\0', file.back());
        }
    }
}

TEST_F(MmioTest, DescendFindsTheChunksBack) {
    fixtures::Samples samples = fixtures::Tone(4001, 440, 100);
    std::string data(samples.begin(), samples.end());
    ASSERT_TRUE(WriteRecording("C:/find.wav", data, MMIO_CREATE | MMIO_WRITE));
    // Something after the RIFF form, where a search within the form must not look.
    std::string path = RootPath("drive_c/find.wav");
    std::string bytes = testsupport::ReadFileBytes(path) + std::string("LIST\x04\0\0\0INFO", 12);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));

    HMMIO file = mmioOpen(const_cast<LPSTR>("C:\\find.wav"), nullptr, MMIO_READ);
    ASSERT_NE(nullptr, file);
    MMCKINFO riff{}, chunk{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF));
    EXPECT_EQ((FOURCC)FOURCC_RIFF, riff.ckid);
    EXPECT_EQ(38u + 4001 + 1, riff.cksize);
    EXPECT_EQ(8u, riff.dwDataOffset);
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK));
    EXPECT_EQ(4001u, chunk.cksize);
    EXPECT_EQ(46u, chunk.dwDataOffset);
    std::string read(4001, '\0');
    EXPECT_EQ(4001, mmioRead(file, read.data(), 4001));
    EXPECT_EQ(data, read);
    char padByte = 'x';
    EXPECT_EQ(1, mmioRead(file, &padByte, 1));
    EXPECT_EQ('\0', padByte);
    ASSERT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &chunk, 0));
    EXPECT_EQ(46 + 4002, mmioSeek(file, 0, SEEK_CUR)); // past the pad byte

    // Within the form there is no LIST; outside it there is.
    MMCKINFO list{};
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    EXPECT_EQ((MMRESULT)MMIOERR_CHUNKNOTFOUND, mmioDescend(file, &list, &riff, MMIO_FINDLIST));
    ASSERT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &riff, 0));
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(file, &list, nullptr, MMIO_FINDLIST));
    EXPECT_EQ(4u, list.cksize);
    EXPECT_EQ((MMRESULT)MMIOERR_CHUNKNOTFOUND, mmioDescend(file, &chunk, nullptr, 0));

    // The first chunk of the form, whatever it is.
    ASSERT_EQ(12, mmioSeek(file, 12, SEEK_SET));
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(file, &chunk, &riff, 0));
    EXPECT_EQ(mmioFOURCC('f', 'm', 't', ' '), chunk.ckid);
    EXPECT_EQ(18u, chunk.cksize);
    EXPECT_EQ(MMSYSERR_NOERROR, mmioClose(file, 0));
}

TEST_F(MmioTest, CreateEmptiesAnExistingFile) {
    std::string path = RootPath("drive_c/old.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, std::string(100000, 'x')));
    ASSERT_TRUE(WriteRecording("C:/old.wav", "ab", MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF));
    EXPECT_EQ(48u, testsupport::ReadFileBytes(path).size());
}

TEST_F(MmioTest, OpenFailuresSayWhy) {
    ASSERT_EQ(0, mkdir(RootPath("drive_c/folder").c_str(), 0755));
    struct Case {
        const char* path;
        DWORD flags;
        UINT error;
    } cases[] = {
        {"C:/missing.wav", MMIO_READ, MMIOERR_FILENOTFOUND},
        {"C:/no/such/dir/x.wav", MMIO_CREATE | MMIO_WRITE, MMIOERR_PATHNOTFOUND},
        {"C:/folder", MMIO_CREATE | MMIO_WRITE, MMIOERR_ACCESSDENIED},
        {"C:/folder", MMIO_READ, MMIOERR_ACCESSDENIED},
        {"C:/x.wav", MMIO_CREATE | 3, MMSYSERR_INVALFLAG},
        // Names Windows refuses: nothing is made, nor is a Linux file of that name opened.
        {"C:/a?b.wav", MMIO_CREATE | MMIO_WRITE, MMIOERR_INVALIDFILE},
        {"C:/a?b.wav", MMIO_READ, MMIOERR_INVALIDFILE},
        {"c:x:y.wav", MMIO_CREATE | MMIO_WRITE, MMIOERR_INVALIDFILE},
    };
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("drive_c/a?b.wav"), "RIFF"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MMIOINFO info{};
        info.wErrorRet = 12345;
        EXPECT_EQ(nullptr, mmioOpen(const_cast<LPSTR>(c.path), &info, c.flags));
        EXPECT_EQ(c.error, info.wErrorRet);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(RootPath("drive_c/a?b.wav")), "RIFF");
    struct stat info;
    EXPECT_NE(0, ::lstat(RootPath("drive_c/x:y.wav").c_str(), &info));
    EXPECT_EQ(nullptr, mmioOpen(const_cast<LPSTR>("C:/missing.wav"), nullptr, MMIO_READ));
    EXPECT_EQ((MMRESULT)MMSYSERR_INVALHANDLE, mmioClose((HMMIO)0x1, 0));
    EXPECT_EQ(-1, mmioWrite((HMMIO)0x1, "x", 1));
}

TEST_F(MmioTest, AnAnsiPathIsMappedFromCodePage936) {
    // "录音.wav" in GBK.
    const char gbk[] = "C:/\xC2\xBC\xD2\xF4.wav";
    ASSERT_TRUE(WriteRecording(gbk, "abcd", MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF));
    EXPECT_EQ(50u, testsupport::ReadFileBytes(RootPath("drive_c/录音.wav")).size());
}

TEST_F(MmioTest, AWriteThatDoesNotReachTheDiskIsReported) {
    // A file-size limit makes the disk refuse; the buffered bytes fail when they are flushed.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);

    HMMIO buffered = mmioOpen(const_cast<LPSTR>("C:/big.wav"), nullptr,
                              MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    HMMIO direct = mmioOpen(const_cast<LPSTR>("C:/big2.wav"), nullptr, MMIO_CREATE | MMIO_WRITE);
    std::string chunk(4000, 'x');
    LONG first = buffered ? mmioWrite(buffered, chunk.data(), 4000) : 0;
    LONG second = buffered ? mmioWrite(buffered, chunk.data(), 4000) : 0;
    LONG third = buffered ? mmioWrite(buffered, chunk.data(), 4000) : 0;
    MMRESULT closed = buffered ? mmioClose(buffered, 0) : 0;
    LONG unbuffered = direct ? mmioWrite(direct, chunk.data(), 4000) : 0;
    if (direct)
        mmioClose(direct, 0);

    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_NE(nullptr, buffered);
    ASSERT_NE(nullptr, direct);
    // The 8 KiB buffer takes two writes of 4000 bytes; the third has to flush them.
    EXPECT_EQ(4000, first);
    EXPECT_EQ(4000, second);
    EXPECT_EQ(-1, third);
    EXPECT_EQ((MMRESULT)MMSYSERR_NOERROR, closed); // nothing was left to write
    EXPECT_EQ(1000, unbuffered) << "an unbuffered write counts what reached the disk";

    // A close that has to flush reports it.
    setrlimit(RLIMIT_FSIZE, &small);
    sigaction(SIGXFSZ, &ignore, &previous);
    HMMIO late = mmioOpen(const_cast<LPSTR>("C:/late.wav"), nullptr,
                          MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    LONG written = late ? mmioWrite(late, chunk.data(), 4000) : 0;
    MMRESULT lateClose = late ? mmioClose(late, 0) : 0;
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(4000, written);
    EXPECT_EQ((MMRESULT)MMIOERR_CANNOTWRITE, lateClose);
}

// The chunk sizes of a recording on disk, as another reader sees them.
struct OnDisk {
    size_t length;
    uint32_t riff, fmt, data;
};
OnDisk ReadSizes(const std::string& path) {
    std::string file = testsupport::ReadFileBytes(path);
    if (file.size() < 46)
        return {file.size(), 0, 0, 0};
    return {file.size(), At32(file, 4), At32(file, 16), At32(file, 42)};
}

TEST_F(MmioTest, AFullDiskLeavesARecordingDescribingExactlyTheBytesThatReachedIt) {
    for (DWORD flags :
         {DWORD(MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF), DWORD(MMIO_CREATE | MMIO_WRITE)}) {
        SCOPED_TRACE(flags);
        fixtures::Samples samples = fixtures::Counting(8 * 4000);
        std::string data(samples.begin(), samples.end());
        std::string path = RootPath("drive_c/full.wav");
        HMMIO file = nullptr;
        {
            FileSizeLimit limit(20480);
            file = mmioOpen(const_cast<LPSTR>("C:/full.wav"), nullptr, flags);
            ASSERT_NE(nullptr, file);
            MMCKINFO riff{}, chunk{};
            BeginRecording(file, &riff, &chunk);
            for (size_t at = 0; at < data.size(); at += 4000)
                mmioWrite(file, data.data() + at, 4000); // the writer goes on, as a capture does
            EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &chunk, 0));
            EXPECT_EQ(20434u, chunk.cksize);
            EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &riff, 0));
            mmioClose(file, 0);
        }
        OnDisk disk = ReadSizes(path);
        EXPECT_EQ(20480u, disk.length);
        EXPECT_EQ(20472u, disk.riff);
        EXPECT_EQ(18u, disk.fmt);
        EXPECT_EQ(20434u, disk.data);
        EXPECT_TRUE(data.substr(0, 20434) == testsupport::ReadFileBytes(path).substr(46));
    }
}

TEST_F(MmioTest, AFileBeingWrittenHasItsChunkSizesCurrentOnDiskAfterEveryWrite) {
    for (DWORD flags : {DWORD(MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF),
                        DWORD(MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF)}) {
        SCOPED_TRACE(flags);
        std::string path = RootPath("drive_c/live.wav");
        HMMIO file = mmioOpen(const_cast<LPSTR>("C:/live.wav"), nullptr, flags);
        ASSERT_NE(nullptr, file);
        MMCKINFO riff{}, chunk{};
        BeginRecording(file, &riff, &chunk);
        OnDisk empty = ReadSizes(path);
        EXPECT_EQ(46u, empty.length);
        EXPECT_EQ(38u, empty.riff);
        EXPECT_EQ(0u, empty.data) << "the fmt record's size is not left in the data chunk";
        std::string block(4000, 'x');
        for (uint32_t k = 1; k <= 3; ++k) {
            ASSERT_EQ(4000, mmioWrite(file, block.data(), 4000));
            // What a process killed now would leave: a valid file up to this write.
            OnDisk disk = ReadSizes(path);
            EXPECT_EQ(46 + 4000 * k, disk.length);
            EXPECT_EQ(38 + 4000 * k, disk.riff);
            EXPECT_EQ(4000 * k, disk.data);
        }
        EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &chunk, 0));
        EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &riff, 0));
        EXPECT_EQ(MMSYSERR_NOERROR, mmioClose(file, 0));
        OnDisk done = ReadSizes(path);
        EXPECT_EQ(12046u, done.length);
        EXPECT_EQ(12038u, done.riff);
        EXPECT_EQ(12000u, done.data);
    }
}

// Offsets are 32-bit LONGs: nothing is written past 0x7FFFFFFF, and a chunk's size still
// describes what it holds.
TEST_F(MmioTest, NothingIsWrittenPastTheLargestOffsetAndTheRecordingKeepsWhatFits) {
    const LONG kLast = 0x7FFFFFFF;
    HMMIO file = mmioOpen(const_cast<LPSTR>("C:/long.wav"), nullptr,
                          MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_NE(nullptr, file);
    MMCKINFO riff{}, chunk{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(MMSYSERR_NOERROR, mmioCreateChunk(file, &riff, MMIO_CREATERIFF));
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(MMSYSERR_NOERROR, mmioCreateChunk(file, &chunk, 0));
    EXPECT_EQ(-1, mmioSeek(file, kLast, SEEK_CUR));
    // A long recording, most of it a hole in the file.
    ASSERT_EQ(kLast - 2000, mmioSeek(file, kLast - 2000, SEEK_SET));
    std::string block(4000, 'x');
    // One byte per open chunk stays free for the pad its data may need.
    EXPECT_EQ(1998, mmioWrite(file, block.data(), 4000));
    EXPECT_EQ(-1, mmioWrite(file, block.data(), 4000));
    EXPECT_EQ(kLast - 2, mmioSeek(file, 0, SEEK_CUR));
    EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &chunk, 0));
    EXPECT_EQ((DWORD)(kLast - 2 - 20), chunk.cksize); // odd: a pad byte follows
    EXPECT_EQ(MMSYSERR_NOERROR, mmioAscend(file, &riff, 0));
    EXPECT_EQ(MMSYSERR_NOERROR, mmioClose(file, 0));
    struct stat info {};
    ASSERT_EQ(0, stat(RootPath("drive_c/long.wav").c_str(), &info));
    EXPECT_EQ(kLast - 1, info.st_size);
    std::string head(24, '\0');
    std::ifstream(RootPath("drive_c/long.wav"), std::ios::binary).read(&head[0], 24);
    EXPECT_EQ((uint32_t)(kLast - 1 - 8), At32(head, 4));
    EXPECT_EQ((uint32_t)(kLast - 2 - 20), At32(head, 16));
    std::remove(RootPath("drive_c/long.wav").c_str());
}

TEST_F(MmioTest, SeekAndReadWrite) {
    HMMIO file = mmioOpen(const_cast<LPSTR>("C:/rw.bin"), nullptr,
                          MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(10, mmioWrite(file, "0123456789", 10));
    EXPECT_EQ(10, mmioSeek(file, 0, SEEK_END)); // the buffered bytes count
    EXPECT_EQ(4, mmioSeek(file, -6, SEEK_CUR));
    EXPECT_EQ(2, mmioWrite(file, "ab", 2));
    EXPECT_EQ(0, mmioSeek(file, 0, SEEK_SET));
    char back[16] = {};
    EXPECT_EQ(10, mmioRead(file, back, 16));
    EXPECT_STREQ("0123ab6789", back);
    EXPECT_EQ(-1, mmioSeek(file, -1, SEEK_SET));
    EXPECT_EQ(MMSYSERR_NOERROR, mmioClose(file, 0));
    EXPECT_EQ(0x46464952u, (unsigned)mmioFOURCC('R', 'I', 'F', 'F'));
}

} // namespace
