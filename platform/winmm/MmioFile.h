// One open mmio file: a POSIX descriptor with an optional write-behind buffer.
//
// Offsets are 32-bit LONGs: nothing is read, written or sought past kMaxOffset, and while a
// chunk made by CreateChunk is open one byte more is kept free for the pad its data may need.
// A file open for writing with chunks open is flushed after every call that writes, and the
// sizes of its open chunks are then written too, so the file on disk is a valid RIFF file up to
// its last write (what a killed writer leaves). When bytes do not reach the disk (a full disk)
// the file's position falls back to the end of what did, and the sizes describe exactly that.
#pragma once

#include "winmm/Mmio.h"

#include <string>
#include <vector>

namespace platform {

class MmioFile {
public:
    // The largest offset of a file: the largest LONG.
    static const long long kMaxOffset = 0x7FFFFFFF;

    // Opens a Linux path with mmioOpen's flags; on failure returns null and sets `error` to an
    // MMIOERR_ code. Only ordinary files are opened (a FIFO or a device is refused at once, as
    // a directory is, with MMIOERR_ACCESSDENIED).
    static MmioFile* Open(const std::string& linuxPath, DWORD flags, LONG bufferSize, UINT& error);
    ~MmioFile();
    MmioFile(const MmioFile&) = delete;
    MmioFile& operator=(const MmioFile&) = delete;

    LONG Read(char* buffer, LONG count);
    // The bytes written: fewer than `count` when the largest offset or the disk is reached
    // (-1 when none were).
    LONG Write(const char* buffer, LONG count);
    LONG Seek(LONG offset, int origin);
    // Writes the buffered bytes; false when they could not all be written (the rest is dropped
    // and the position, if it was after them, falls back to the end of what was written).
    bool Flush();
    // Flushes and closes; false when either failed. Chunks left open keep their sizes.
    bool Close();

    MMRESULT Descend(MMCKINFO& ck, const MMCKINFO* parent, UINT flags);
    // For a created chunk: the buffered bytes are flushed first and its size is written even
    // when that flush failed, describing what reached the disk.
    MMRESULT Ascend(MMCKINFO& ck);
    MMRESULT CreateChunk(MMCKINFO& ck, UINT flags);

private:
    // A chunk made by CreateChunk and not yet ascended from.
    struct OpenChunk {
        DWORD dataOffset;
        DWORD sizeOnDisk;
    };

    MmioFile(int fd, size_t bufferSize, bool writable, long long length);
    // Writes at an offset, unbuffered; the bytes that reached the disk.
    size_t WriteAt(const char* data, size_t count, long long offset);
    bool ReadExact(char* data, LONG count);
    bool WriteValue(DWORD value);
    LONG WriteBytes(const char* buffer, LONG count);
    // After a call that wrote: flushes and writes the sizes of the open chunks.
    void KeepSizesCurrent();
    bool WriteSize(DWORD dataOffset, DWORD size);

    int m_fd;
    long long m_position = 0;
    size_t m_bufferSize; // 0: unbuffered
    const bool m_writable;
    // Where the bytes on disk end.
    long long m_diskEnd;
    // Bytes written but not yet on disk, belonging at m_pendingOffset.
    std::vector<char> m_pending;
    long long m_pendingOffset = 0;
    // Innermost last.
    std::vector<OpenChunk> m_open;
};

} // namespace platform

namespace platform {
// mmioOpen for a Linux path, for the platform's own readers and writers.
HMMIO MmioOpenPath(const std::string& linuxPath, LPMMIOINFO info, DWORD flags);
} // namespace platform
