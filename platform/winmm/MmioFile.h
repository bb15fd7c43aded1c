// One open mmio file: a POSIX descriptor with an optional write-behind buffer.
#pragma once

#include "winmm/Mmio.h"

#include <string>
#include <vector>

namespace platform {

class MmioFile {
public:
    // Opens a Linux path with mmioOpen's flags; on failure returns null and sets `error` to an
    // MMIOERR_ code.
    static MmioFile* Open(const std::string& linuxPath, DWORD flags, LONG bufferSize, UINT& error);
    ~MmioFile();
    MmioFile(const MmioFile&) = delete;
    MmioFile& operator=(const MmioFile&) = delete;

    LONG Read(char* buffer, LONG count);
    LONG Write(const char* buffer, LONG count);
    LONG Seek(LONG offset, int origin);
    // Writes the buffered bytes; false when they could not all be written (they are dropped).
    bool Flush();
    // Flushes and closes; false when either failed.
    bool Close();

    MMRESULT Descend(MMCKINFO& ck, const MMCKINFO* parent, UINT flags);
    MMRESULT Ascend(MMCKINFO& ck);
    MMRESULT CreateChunk(MMCKINFO& ck, UINT flags);

private:
    MmioFile(int fd, size_t bufferSize);
    bool WriteAt(const char* data, size_t count, long long offset);
    bool ReadExact(char* data, LONG count);
    bool WriteValue(DWORD value);

    int m_fd;
    long long m_position = 0;
    size_t m_bufferSize; // 0: unbuffered
    // Bytes written but not yet on disk, belonging at m_pendingOffset.
    std::vector<char> m_pending;
    long long m_pendingOffset = 0;
};

} // namespace platform

namespace platform {
// mmioOpen for a Linux path, for the platform's own readers and writers.
HMMIO MmioOpenPath(const std::string& linuxPath, LPMMIOINFO info, DWORD flags);
} // namespace platform
