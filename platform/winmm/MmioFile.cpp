/*
 * Reads and writes a regular file through its descriptor at explicit offsets, with m_position as
 * the only file position and one contiguous run of unwritten bytes in m_pending. Caller data and
 * chunk headers go through WriteBytes, which either stores them in that run or passes them to
 * WriteAt, while size fields are patched straight onto the disk. Anything that needs the disk to
 * be up to date flushes first. CreateChunk adds to the m_open stack, Ascend removes from it, and
 * KeepSizesCurrent uses m_diskEnd to refresh the sizes of what remains there.
 */
#include "winmm/MmioFile.h"

#include "com/Alloc.h"
#include "win32/OrdinaryFile.h"
#include "win32/Trace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// With O_CREAT a missing file is no error, so ENOENT while creating means that a folder on the way
// is missing.
UINT OpenError(int error, bool creating) {
    switch (error) {
    case ENOENT:
        return creating ? MMIOERR_PATHNOTFOUND : MMIOERR_FILENOTFOUND;
    case ENOTDIR:
        return MMIOERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return MMIOERR_ACCESSDENIED;
    case EMFILE:
    case ENFILE:
        return MMIOERR_TOOMANYOPENFILES;
    case ENOMEM:
        return MMIOERR_OUTOFMEMORY;
    default:
        return MMIOERR_CANNOTOPEN;
    }
}

// Makes an id printable for the trace: the lowest byte is the first character, and bytes outside
// printable ASCII become '?'.
std::string FourCC(FOURCC id) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        char c = (char)((id >> (8 * i)) & 0xFF);
        text[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// The bytes are read as unsigned because a plain char of 0x80 or more could be sign-extended and
// overwrite the higher bytes. For example, 24 08 00 00 (hex) gives 0x824, which is 2084.
DWORD LittleEndian(const char* bytes) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    return (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
}

} // namespace

// `error` is set only on failure. The descriptor belongs to this function until the MmioFile
// exists, so each failure after the open closes it here.
MmioFile* MmioFile::Open(const std::string& linuxPath, DWORD flags, LONG bufferSize, UINT& error) {
    int mode;
    switch (flags & MMIO_RWMODE) {
    case MMIO_READ:
        mode = O_RDONLY;
        break;
    case MMIO_WRITE:
        mode = O_WRONLY;
        break;
    case MMIO_READWRITE:
        mode = O_RDWR;
        break;
    default:
        error = MMSYSERR_INVALFLAG;
        return nullptr;
    }
    bool creating = (flags & MMIO_CREATE) != 0;
    if (creating)
        mode |= O_CREAT | O_TRUNC;
    if (linuxPath.empty()) {
        error = MMIOERR_FILENOTFOUND;
        return nullptr;
    }
    int fd = platform::OpenOrdinaryFile(linuxPath, mode | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = OpenError(errno, creating);
        return nullptr;
    }
    // The size found here becomes the initial m_diskEnd; it is taken after O_TRUNC has acted, so
    // an emptied file starts at 0.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = MMIOERR_ACCESSDENIED;
        return nullptr;
    }
    // A size of 0 makes WriteBytes send everything directly; bufferSize counts only together with
    // MMIO_ALLOCBUF.
    size_t size = 0;
    if (flags & MMIO_ALLOCBUF)
        size = bufferSize > 0 ? (size_t)bufferSize : MMIO_DEFAULTBUFFER;
    bool writable = (flags & MMIO_RWMODE) != MMIO_READ;
    MmioFile* file = new (platform::nothrow) MmioFile(fd, size, writable, (long long)info.st_size);
    if (!file) {
        ::close(fd);
        error = MMIOERR_OUTOFMEMORY;
    }
    return file;
}

MmioFile::MmioFile(int fd, size_t bufferSize, bool writable, long long length)
    : m_fd(fd), m_bufferSize(bufferSize), m_writable(writable), m_diskEnd(length) {}

MmioFile::~MmioFile() {
    if (m_fd >= 0)
        Close();
}

// Continues after short writes and interrupted calls, and stops at any other error. It leaves
// m_position alone, so callers that write at the position must advance it themselves.
size_t MmioFile::WriteAt(const char* data, size_t count, long long offset) {
    size_t done = 0;
    while (done < count) {
        ssize_t written = ::pwrite(m_fd, data + done, count - done, offset + (long long)done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += (size_t)written;
    }
    // Taking the maximum keeps an overwrite of earlier bytes, such as a size field, from lowering
    // the end.
    m_diskEnd = std::max(m_diskEnd, offset + (long long)done);
    if (done < count)
        SONAVEL_TRACE("mmio", "fd %d: %zu of %zu bytes at %lld reached the disk", m_fd, done, count,
                      offset);
    return done;
}

bool MmioFile::Flush() {
    if (m_pending.empty())
        return true;
    // The end is worked out before the run is cleared, to tell whether the position still follows
    // it. With 500 bytes pending at 1000 and only 200 written, a position of 1500 becomes 1200,
    // but a position sought elsewhere stays.
    long long end = m_pendingOffset + (long long)m_pending.size();
    size_t done = WriteAt(m_pending.data(), m_pending.size(), m_pendingOffset);
    bool ok = done == m_pending.size();
    if (!ok && m_position == end)
        m_position = m_pendingOffset + (long long)done;
    m_pending.clear();
    return ok;
}

// The flush result is kept first because KeepSizesCurrent flushes again, finds nothing pending and
// reports nothing. m_fd becomes -1 even when closing fails, so the destructor does not close the
// descriptor a second time.
bool MmioFile::Close() {
    bool ok = Flush();
    KeepSizesCurrent();
    if (::close(m_fd) != 0)
        ok = false;
    m_fd = -1;
    return ok;
}

// Pending bytes are flushed first because pread sees only what the descriptor holds. A count below
// the one asked for means that the file ended.
LONG MmioFile::Read(char* buffer, LONG count) {
    if (count < 0 || !Flush())
        return -1;
    LONG total = 0;
    while (total < count) {
        ssize_t got = ::pread(m_fd, buffer + total, (size_t)(count - total), m_position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += (LONG)got;
        m_position += got;
    }
    return total;
}

// WriteBytes does the work; the sizes of open chunks are refreshed once per call, after the data.
LONG MmioFile::Write(const char* buffer, LONG count) {
    long long at = m_position;
    LONG written = WriteBytes(buffer, count);
    KeepSizesCurrent();
    SONAVEL_TRACE("mmio", "fd %d: write of %ld bytes at %lld: %ld", m_fd, (long)count, at,
                  (long)written);
    return written;
}

// Writes at the position without refreshing chunk sizes, so that CreateChunk and Ascend can finish
// a header or a pad byte first.
LONG MmioFile::WriteBytes(const char* buffer, LONG count) {
    if (count < 0)
        return -1;
    if (count == 0)
        return 0;
    // One byte is held back for each open chunk. With two chunks open and the position 10 below
    // kMaxOffset, room is 8 and a write of 20 is cut to 8.
    long long room = kMaxOffset - (long long)m_open.size() - m_position;
    if (room <= 0)
        return -1;
    if (count > room)
        count = (LONG)room;
    bool direct = m_bufferSize == 0 || (size_t)count >= m_bufferSize;
    // The run must stay contiguous and within m_bufferSize, and must reach the disk before a
    // direct write that follows it. With a buffer of 8192 and 8000 bytes pending, 300 more would
    // make 8300, so the 8000 are flushed and the 300 start a new run.
    if (!m_pending.empty()) {
        bool contiguous = m_pendingOffset + (long long)m_pending.size() == m_position;
        if (direct || !contiguous || m_pending.size() + (size_t)count > m_bufferSize) {
            if (!Flush())
                return -1;
        }
    }
    if (direct) {
        size_t done = WriteAt(buffer, (size_t)count, m_position);
        m_position += (long long)done;
        return done ? (LONG)done : -1;
    }
    if (m_pending.empty())
        m_pendingOffset = m_position;
    m_pending.insert(m_pending.end(), buffer, buffer + count);
    m_position += count;
    return count;
}

// Nothing is flushed here, since the pending run remembers its own offset. A refused seek leaves
// the position unchanged.
LONG MmioFile::Seek(LONG offset, int origin) {
    long long base;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = m_position;
        break;
    case SEEK_END: {
        struct stat info;
        if (fstat(m_fd, &info) != 0)
            return -1;
        // Pending bytes count as part of the file: with 1000 bytes on disk and 24 pending at 1000,
        // the end is 1024.
        base = info.st_size;
        if (!m_pending.empty())
            base = std::max<long long>(base, m_pendingOffset + (long long)m_pending.size());
        break;
    }
    default:
        return -1;
    }
    long long target = base + offset;
    if (target < 0 || target > kMaxOffset)
        return -1;
    m_position = target;
    return (LONG)target;
}

bool MmioFile::ReadExact(char* data, LONG count) {
    return Read(data, count) == count;
}

bool MmioFile::WriteValue(DWORD value) {
    char bytes[4] = {(char)(value & 0xFF), (char)((value >> 8) & 0xFF),
                     (char)((value >> 16) & 0xFF), (char)((value >> 24) & 0xFF)};
    return WriteBytes(bytes, 4) == 4;
}

// The size field is the four bytes just before the data. It is written past the buffer, so pending
// bytes must be flushed before the call.
bool MmioFile::WriteSize(DWORD dataOffset, DWORD size) {
    // Only over a header that reached the disk.
    if ((long long)dataOffset > m_diskEnd)
        return false;
    char bytes[4] = {(char)(size & 0xFF), (char)((size >> 8) & 0xFF), (char)((size >> 16) & 0xFF),
                     (char)((size >> 24) & 0xFF)};
    return WriteAt(bytes, 4, (long long)dataOffset - 4) == 4;
}

// Each open chunk is taken to run to the end of the disk data. With chunk data at 8 and 44 and
// m_diskEnd at 1068, the sizes are 1060 and 1024. A failed flush does not stop this, because the
// sizes follow m_diskEnd.
void MmioFile::KeepSizesCurrent() {
    if (!m_writable || m_open.empty())
        return;
    Flush();
    for (OpenChunk& chunk : m_open) {
        if ((long long)chunk.dataOffset > m_diskEnd)
            continue;
        DWORD size = (DWORD)(m_diskEnd - chunk.dataOffset);
        // sizeOnDisk changes only after a successful write, so a size that failed is tried again
        // on the next call.
        if (size != chunk.sizeOnDisk && WriteSize(chunk.dataOffset, size))
            chunk.sizeOnDisk = size;
    }
}

// Walks sibling chunks without entering them; a RIFF or LIST that does not match is skipped whole.
// `ck` holds the search key and is filled only on a match. On failure the position is not put back
// to where the search began.
MMRESULT MmioFile::Descend(MMCKINFO& ck, const MMCKINFO* parent, UINT flags) {
    long long end = parent ? (long long)parent->dwDataOffset + parent->cksize : LLONG_MAX;
    for (;;) {
        long long start = m_position;
        if (start + 8 > end)
            return MMIOERR_CHUNKNOTFOUND;
        char header[8];
        if (!ReadExact(header, 8))
            return MMIOERR_CHUNKNOTFOUND;
        FOURCC id = LittleEndian(header);
        DWORD size = LittleEndian(header + 4);
        FOURCC type = 0;
        bool hasType = id == FOURCC_RIFF || id == FOURCC_LIST;
        if (hasType) {
            char typeBytes[4];
            if (!ReadExact(typeBytes, 4))
                return MMIOERR_CHUNKNOTFOUND;
            type = LittleEndian(typeBytes);
        }
        bool match;
        if (flags & MMIO_FINDCHUNK)
            match = id == ck.ckid;
        else if (flags & MMIO_FINDRIFF)
            match = id == FOURCC_RIFF && type == ck.fccType;
        else if (flags & MMIO_FINDLIST)
            match = id == FOURCC_LIST && type == ck.fccType;
        else
            match = true;
        if (match) {
            ck.ckid = id;
            ck.cksize = size;
            ck.fccType = type;
            ck.dwDataOffset = (DWORD)(start + 8);
            ck.dwFlags = 0;
            return MMSYSERR_NOERROR;
        }
        // The sum is 64-bit, so a huge size cannot wrap round to an earlier offset. A chunk at 12
        // with 17 bytes of data leads to 12 + 8 + 17 + 1 = 38.
        long long next = start + 8 + size + (size & 1);
        if (next > kMaxOffset)
            return MMIOERR_CHUNKNOTFOUND;
        m_position = next;
    }
}

MMRESULT MmioFile::Ascend(MMCKINFO& ck) {
    if (ck.dwFlags & MMIO_DIRTY) {
        // A failing flush moves the position back to the end of what reached the disk.
        Flush();
        long long end = m_position;
        if (end < ck.dwDataOffset)
            return MMIOERR_CANNOTSEEK;
        DWORD size = (DWORD)(end - ck.dwDataOffset);
        MMRESULT result = MMSYSERR_NOERROR;
        if (WriteSize(ck.dwDataOffset, size))
            ck.cksize = size;
        else
            result = MMIOERR_CANNOTWRITE;
        // Cutting the stack here also drops chunks nested inside this one. It comes before the pad
        // byte, which may then use the room this chunk held back.
        for (size_t i = 0; i < m_open.size(); ++i) {
            if (m_open[i].dataOffset == ck.dwDataOffset) {
                m_open.resize(i);
                break;
            }
        }
        SONAVEL_TRACE("mmio", "fd %d: chunk '%s' at %u ends with %u bytes", m_fd,
                      FourCC(ck.ckid).c_str(), (unsigned)ck.dwDataOffset, (unsigned)size);
        // The pad is not part of this chunk's size but counts in those around it. With data at 44
        // and the position at 1069, the size stays 1025 and the position moves to 1070.
        if (size & 1) {
            if (WriteBytes("", 1) != 1)
                result = MMIOERR_CANNOTWRITE;
        }
        KeepSizesCurrent();
        ck.dwFlags &= ~(DWORD)MMIO_DIRTY;
        return result;
    }
    long long next = (long long)ck.dwDataOffset + ck.cksize + (ck.cksize & 1);
    if (next > kMaxOffset)
        return MMIOERR_CANNOTSEEK;
    m_position = next;
    return MMSYSERR_NOERROR;
}

// The data offset is start + 8 even when a type follows, so the type counts as data: a new RIFF
// chunk at the end of the file, holding only its form type, gets size 4.
MMRESULT MmioFile::CreateChunk(MMCKINFO& ck, UINT flags) {
    if (flags & MMIO_CREATERIFF)
        ck.ckid = FOURCC_RIFF;
    else if (flags & MMIO_CREATELIST)
        ck.ckid = FOURCC_LIST;
    long long start = m_position;
    bool hasType = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
    long long headerBytes = hasType ? 12 : 8;
    // The header and the pad bytes of this chunk and those around it must fit.
    if (start + headerBytes > kMaxOffset - (long long)m_open.size() - 1)
        return MMIOERR_CANNOTWRITE;
    if (!WriteValue(ck.ckid) || !WriteValue(ck.cksize) || (hasType && !WriteValue(ck.fccType))) {
        m_position = start;
        return MMIOERR_CANNOTWRITE;
    }
    ck.dwDataOffset = (DWORD)(start + 8);
    ck.dwFlags = MMIO_DIRTY;
    // ck.cksize is recorded as the size on disk because the header was just written with it; the
    // refresh below rewrites it only if it differs.
    if (m_writable)
        m_open.push_back(OpenChunk{ck.dwDataOffset, ck.cksize});
    SONAVEL_TRACE("mmio", "fd %d: chunk '%s' created at %lld", m_fd, FourCC(ck.ckid).c_str(),
                  start);
    KeepSizesCurrent();
    return MMSYSERR_NOERROR;
}

} // namespace platform
