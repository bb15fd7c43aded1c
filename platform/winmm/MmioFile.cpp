#include "winmm/MmioFile.h"

#include "win32/OrdinaryFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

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

DWORD LittleEndian(const char* bytes) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    return (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
}

} // namespace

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
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = MMIOERR_ACCESSDENIED;
        return nullptr;
    }
    size_t size = 0;
    if (flags & MMIO_ALLOCBUF)
        size = bufferSize > 0 ? (size_t)bufferSize : MMIO_DEFAULTBUFFER;
    MmioFile* file = new (std::nothrow) MmioFile(fd, size);
    if (!file) {
        ::close(fd);
        error = MMIOERR_OUTOFMEMORY;
    }
    return file;
}

MmioFile::MmioFile(int fd, size_t bufferSize) : m_fd(fd), m_bufferSize(bufferSize) {}

MmioFile::~MmioFile() {
    if (m_fd >= 0)
        Close();
}

bool MmioFile::WriteAt(const char* data, size_t count, long long offset) {
    while (count > 0) {
        ssize_t written = ::pwrite(m_fd, data, count, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        count -= (size_t)written;
        offset += written;
    }
    return true;
}

bool MmioFile::Flush() {
    if (m_pending.empty())
        return true;
    bool ok = WriteAt(m_pending.data(), m_pending.size(), m_pendingOffset);
    m_pending.clear();
    return ok;
}

bool MmioFile::Close() {
    bool ok = Flush();
    if (::close(m_fd) != 0)
        ok = false;
    m_fd = -1;
    return ok;
}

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

LONG MmioFile::Write(const char* buffer, LONG count) {
    if (count < 0 || m_position + count > LONG_MAX)
        return -1;
    if (count == 0)
        return 0;
    if (m_bufferSize == 0) {
        if (!WriteAt(buffer, (size_t)count, m_position))
            return -1;
        m_position += count;
        return count;
    }
    bool contiguous =
        !m_pending.empty() && m_pendingOffset + (long long)m_pending.size() == m_position;
    if (!contiguous || m_pending.size() + (size_t)count > m_bufferSize) {
        if (!Flush())
            return -1;
    }
    if ((size_t)count >= m_bufferSize) {
        if (!WriteAt(buffer, (size_t)count, m_position))
            return -1;
    } else {
        if (m_pending.empty())
            m_pendingOffset = m_position;
        m_pending.insert(m_pending.end(), buffer, buffer + count);
    }
    m_position += count;
    return count;
}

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
        base = info.st_size;
        if (!m_pending.empty())
            base = std::max<long long>(base, m_pendingOffset + (long long)m_pending.size());
        break;
    }
    default:
        return -1;
    }
    long long target = base + offset;
    if (target < 0 || target > LONG_MAX)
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
    return Write(bytes, 4) == 4;
}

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
        long long next = start + 8 + size + (size & 1);
        if (next > LONG_MAX)
            return MMIOERR_CHUNKNOTFOUND;
        m_position = next;
    }
}

MMRESULT MmioFile::Ascend(MMCKINFO& ck) {
    if (ck.dwFlags & MMIO_DIRTY) {
        long long end = m_position;
        if (end < ck.dwDataOffset)
            return MMIOERR_CANNOTSEEK;
        DWORD size = (DWORD)(end - ck.dwDataOffset);
        if (size != ck.cksize) {
            m_position = (long long)ck.dwDataOffset - 4;
            if (!WriteValue(size))
                return MMIOERR_CANNOTWRITE;
            ck.cksize = size;
        }
        m_position = end;
        if (size & 1) {
            if (Write("", 1) != 1)
                return MMIOERR_CANNOTWRITE;
        }
        ck.dwFlags &= ~(DWORD)MMIO_DIRTY;
        return MMSYSERR_NOERROR;
    }
    long long next = (long long)ck.dwDataOffset + ck.cksize + (ck.cksize & 1);
    if (next > LONG_MAX)
        return MMIOERR_CANNOTSEEK;
    m_position = next;
    return MMSYSERR_NOERROR;
}

MMRESULT MmioFile::CreateChunk(MMCKINFO& ck, UINT flags) {
    if (flags & MMIO_CREATERIFF)
        ck.ckid = FOURCC_RIFF;
    else if (flags & MMIO_CREATELIST)
        ck.ckid = FOURCC_LIST;
    long long start = m_position;
    bool hasType = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
    if (!WriteValue(ck.ckid) || !WriteValue(ck.cksize) || (hasType && !WriteValue(ck.fccType))) {
        m_position = start;
        return MMIOERR_CANNOTWRITE;
    }
    ck.dwDataOffset = (DWORD)(start + 8);
    ck.dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

} // namespace platform
