#include "win32/Crt.h"

#include "win32/CodePage.h"
#include "win32/Errors.h"
#include "win32/File.h"
#include "win32/FileSharing.h"
#include "win32/OrdinaryFile.h"
#include "win32/Path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kCtrlZ = 0x1A;

// The descriptor under one runtime FILE*, with the read-ahead of a text stream.
struct RuntimeFile {
    int fd = -1;
    bool text = false;
    std::unique_ptr<platform::FileSharing> sharing;
    // Text mode: bytes read from the descriptor that the stream has not taken yet
    // (ahead[aheadStart, aheadEnd)); the file position is the descriptor's less that tail.
    std::vector<char> ahead;
    size_t aheadStart = 0;
    size_t aheadEnd = 0;
};

ssize_t ReadRetrying(int fd, char* buffer, size_t size) {
    ssize_t n;
    do {
        n = read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Writes every byte; returns how many went out before an error (errno then set).
size_t WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A write that takes nothing sets no errno and could repeat forever, so it is reported as
        // a full disk.
        if (n == 0) {
            errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// Moves the unread tail of the read-ahead to its front and reads more behind it.
ssize_t Refill(RuntimeFile& file) {
    // Needs room behind the tail: with a full buffer, read would be asked for 0 bytes and its 0
    // would look like the end of the file. ReadText calls this with at most one byte left of 4096.
    const size_t left = file.aheadEnd - file.aheadStart;
    std::memmove(file.ahead.data(), file.ahead.data() + file.aheadStart, left);
    file.aheadStart = 0;
    file.aheadEnd = left;
    ssize_t n = ReadRetrying(file.fd, file.ahead.data() + left, file.ahead.size() - left);
    if (n > 0)
        file.aheadEnd += static_cast<size_t>(n);
    return n;
}

// Translates until the caller's buffer is full, the read-ahead runs dry after some output, or the
// input ends. The four bytes a, CR, LF, b come out as three characters, a, newline and b, and move
// aheadStart by four.
ssize_t ReadText(RuntimeFile& file, char* buffer, size_t size) {
    size_t out = 0;
    while (out < size) {
        if (file.aheadStart == file.aheadEnd) {
            // Hand over what is there first; an error from another read would otherwise lose it.
            if (out > 0)
                break;
            ssize_t n = Refill(file);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
        }
        const char c = file.ahead[file.aheadStart];
        // The Ctrl-Z is not consumed, so later reads stop at it again and return 0 until a seek or
        // a write drops the read-ahead.
        if (c == kCtrlZ)
            break;
        if (c == '\r') {
            if (file.aheadStart + 1 == file.aheadEnd) {
                ssize_t n = Refill(file); // the CR stays, now at the front
                // After some output the error is held back: the CR stays in the read-ahead and the
                // next call tries again. At the end of the file the CR is an ordinary character.
                if (n < 0 && out == 0)
                    return -1;
                if (n <= 0) {
                    if (n == 0) {
                        buffer[out++] = '\r';
                        ++file.aheadStart;
                    }
                    break;
                }
            }
            if (file.ahead[file.aheadStart + 1] == '\n') {
                buffer[out++] = '\n';
                file.aheadStart += 2;
                continue;
            }
        }
        buffer[out++] = c;
        ++file.aheadStart;
    }
    return static_cast<ssize_t>(out);
}

// Returns a count of the caller's characters, not of bytes in the file: a and newline go out as
// three bytes and count as two.
ssize_t WriteText(RuntimeFile& file, const char* buffer, size_t size) {
    // Reading ahead left the descriptor beyond the stream's position; step back over the unread
    // bytes so that the write lands where the stream stands.
    if (file.aheadStart < file.aheadEnd)
        lseek(file.fd, -static_cast<off_t>(file.aheadEnd - file.aheadStart), SEEK_CUR);
    file.aheadStart = file.aheadEnd = 0;
    std::string translated;
    translated.reserve(size + size / 8 + 2);
    for (size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n')
            translated += "\r\n";
        else
            translated += buffer[i];
    }
    const size_t written = WriteAll(file.fd, translated.data(), translated.size());
    if (written == translated.size())
        return static_cast<ssize_t>(size);
    // Report the characters whose bytes all reached the file.
    const int error = errno;
    size_t characters = 0;
    // For a, newline, b the translation has four bytes. If two got out, a accounts for one and the
    // newline would need three, so the result is 1; a newline with just its CR written is not
    // counted.
    for (size_t bytes = 0; characters < size; ++characters) {
        bytes += buffer[characters] == '\n' ? 2 : 1;
        if (bytes > written)
            break;
    }
    errno = error;
    return static_cast<ssize_t>(characters);
}

ssize_t CookieRead(void* cookie, char* buffer, size_t size) {
    RuntimeFile& file = *static_cast<RuntimeFile*>(cookie);
    return file.text ? ReadText(file, buffer, size) : ReadRetrying(file.fd, buffer, size);
}

// An error shows as a short count, down to 0, since a cookie write function must not return a
// negative value.
ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
    RuntimeFile& file = *static_cast<RuntimeFile*>(cookie);
    if (file.text)
        return WriteText(file, buffer, size);
    return static_cast<ssize_t>(WriteAll(file.fd, buffer, size));
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
    RuntimeFile& file = *static_cast<RuntimeFile*>(cookie);
    if (!file.text) {
        off_t result = lseek(file.fd, *offset, whence);
        if (result < 0)
            return -1;
        *offset = result;
        return 0;
    }
    off64_t target = *offset;
    if (whence == SEEK_CUR) {
        off_t current = lseek(file.fd, 0, SEEK_CUR);
        if (current < 0)
            return -1;
        // With the descriptor at 4096 and 4000 bytes unread, the stream stands at 96.
        const off64_t position = current - static_cast<off64_t>(file.aheadEnd - file.aheadStart);
        if (*offset == 0) { // ftell: report, and keep the read-ahead
            *offset = position;
            return 0;
        }
        target += position;
    } else if (whence == SEEK_END) {
        struct stat info;
        if (fstat(file.fd, &info) != 0)
            return -1;
        target += info.st_size;
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    off_t result = lseek(file.fd, static_cast<off_t>(target), SEEK_SET);
    if (result < 0)
        return -1;
    // Dropped after the seek has succeeded, so a failed seek leaves the position and the pending
    // bytes as they were.
    file.aheadStart = file.aheadEnd = 0;
    *offset = result;
    return 0;
}

int CookieClose(void* cookie) {
    RuntimeFile* file = static_cast<RuntimeFile*>(cookie);
    // RuntimeFile does not close its descriptor when destroyed, so that happens here; the delete
    // that follows destroys the sharing registration, even when close failed.
    const int result = close(file->fd);
    delete file;
    return result == 0 ? 0 : -1;
}

int ErrnoFromError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
        return EINVAL;
    case ERROR_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

FILE* FailOpen(int error) {
    errno = error;
    return nullptr;
}

} // namespace

extern "C" int _access(const char* path, int mode) {
    if (!path || (mode & ~6)) {
        errno = EINVAL;
        return -1;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = ENOENT;
        return -1;
    }
    // Writing is judged by the read-only attribute, not by the rights of this process; asking for
    // read checks nothing beyond existence.
    if ((mode & 2) && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

extern "C" int _unlink(const char* path) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    if (DeleteFileA(path))
        return 0;
    errno = ErrnoFromError(GetLastError());
    return -1;
}

extern "C" int _mkdir(const char* path) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    if (CreateDirectoryA(path, nullptr))
        return 0;
    errno = ErrnoFromError(GetLastError());
    return -1;
}

namespace platform::crt {

FILE* fopen(const char* ansiPath, const char* mode) {
    if (!ansiPath || !mode)
        return FailOpen(EINVAL);
    const char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a')
        return FailOpen(EINVAL);
    bool update = false, binary = false, text = false;
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == '+' && !update)
            update = true;
        else if (*m == 'b' && !binary && !text)
            binary = true;
        else if (*m == 't' && !binary && !text)
            text = true;
        else
            return FailOpen(EINVAL);
    }

    const MappedPath mapped = MapPathDetailed(AnsiToUtf8(ansiPath));
    const std::string& path = mapped.linuxPath;
    if (path.empty()) {
        SetLastError(mapped.error);
        return FailOpen(mapped.error == ERROR_INVALID_NAME ? EINVAL : ENOENT);
    }
    if (mapped.driveRoot)
        return FailOpen(mapped.driveExists ? EACCES : ENOENT);

    const bool reading = kind == 'r' || update;
    const bool writing = kind != 'r' || update;
    int flags = O_CLOEXEC | (reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
    if (kind != 'r')
        flags |= O_CREAT;
    if (kind == 'a')
        flags |= O_APPEND;
    const int fd = platform::OpenOrdinaryFile(path, flags, 0666);
    if (fd < 0)
        return FailOpen(errno == EISDIR ? EACCES : errno == ENOTDIR ? ENOENT : errno);

    auto file = std::make_unique<RuntimeFile>();
    file->fd = fd;
    file->text = !binary;
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode) || (writing && S_ISREG(info.st_mode) && !(info.st_mode & 0222)))
        error = EACCES;
    if (!error) {
        file->sharing = FileSharing::Register(
            info.st_dev, info.st_ino, (reading ? GENERIC_READ : 0) | (writing ? GENERIC_WRITE : 0),
            FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!file->sharing)
            error = EACCES;
    }
    if (!error && kind == 'w' && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)
        error = errno;
    if (error) {
        close(fd);
        return FailOpen(error);
    }
    if (file->text)
        file->ahead.resize(4096);

    const char streamMode[3] = {kind, update ? '+' : '\0', '\0'};
    const cookie_io_functions_t functions = {CookieRead, CookieWrite, CookieSeek, CookieClose};
    FILE* stream = fopencookie(file.get(), streamMode, functions);
    if (!stream) {
        error = errno;
        close(fd);
        return FailOpen(error);
    }
    file.release(); // the stream owns it now; CookieClose deletes it
    if (!binary)
        setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

} // namespace platform::crt
