// plrtool IN OUT
//
// Scrambles the file IN into OUT as a plr file, or unscrambles a plr file back: the two are the
// same operation (the bytes from offset 1000 on XORed with the plr key). IN and OUT are Linux
// paths and may name the same file. IN must be an ordinary file smaller than 4 GiB (what a plr
// file can hold); a FIFO, a device or a socket is refused before anything is read from it. OUT
// is written beside itself under a temporary name, flushed to the disk and renamed into place
// only when complete, so a failed run leaves an existing OUT as it was; a replaced OUT keeps its
// mode, and what is not an ordinary file is never replaced.
// Exit codes: 0 done, 1 bad arguments, 2 IN cannot be read, 3 OUT cannot be written; each
// failure prints one "plrtool: cannot ..." line.
#include "playback/PlrScrambling.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum ExitCode { kDone = 0, kBadArguments = 1, kReadFailed = 2, kWriteFailed = 3 };

// The largest file a plr file can be: its size is a 32-bit count.
const uint64_t kLargestInput = 0xFFFFFFFFu;

const char kUsage[] =
    "usage: plrtool IN OUT\n"
    "  scrambles IN into the plr file OUT, or unscrambles a plr file IN into OUT\n";

int Fail(int code, const char* what, const std::string& path, const char* reason) {
    std::fprintf(stderr, "plrtool: cannot %s %s: %s\n", what, path.c_str(), reason);
    return code;
}

int Fail(int code, const char* what, const std::string& path, int error) {
    return Fail(code, what, path, std::strerror(error));
}

// What a file that is no ordinary file is, for the refusal; null for an ordinary file.
const char* NotAFile(mode_t mode) {
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "a folder, not an ordinary file";
    if (S_ISFIFO(mode))
        return "a FIFO, not an ordinary file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not an ordinary file";
    if (S_ISSOCK(mode))
        return "a socket, not an ordinary file";
    return "not an ordinary file";
}

// Reads the whole of the ordinary file `path` into `bytes`; kDone, or the failure reported.
int ReadInput(const std::string& path, std::vector<BYTE>& bytes) {
    // Opened without waiting (a FIFO would wait for a writer) and judged before any read.
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(kReadFailed, "read", path, errno);
    struct stat info;
    int result = kDone;
    if (fstat(fd, &info) != 0)
        result = Fail(kReadFailed, "read", path, errno);
    else if (const char* refused = NotAFile(info.st_mode))
        result = Fail(kReadFailed, "read", path, refused);
    else if (static_cast<uint64_t>(info.st_size) > kLargestInput)
        result = Fail(kReadFailed, "read", path, "4 GiB or more, too large for a plr file");
    if (result != kDone) {
        close(fd);
        return result;
    }
    try {
        bytes.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        close(fd);
        return Fail(kReadFailed, "read", path, ENOMEM);
    }
    // The size was taken before the read: a file that grows meanwhile is read up to it.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return Fail(kReadFailed, "read", path, error);
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    close(fd);
    return kDone;
}

// Writes every byte; 0 or the errno value.
int WriteAll(int fd, const BYTE* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Writes `bytes` as the file `path` through a temporary file renamed over it; kDone, or the
// failure reported with `path` as it was.
int WriteOutput(const std::string& path, const std::vector<BYTE>& bytes) {
    // An existing OUT: only an ordinary file is replaced, and the new file takes its mode.
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (const char* refused = NotAFile(info.st_mode))
            return Fail(kWriteFailed, "write", path, refused);
        mode = info.st_mode & 07777;
        keepMode = true;
    } else if (errno != ENOENT) {
        return Fail(kWriteFailed, "write", path, errno);
    }

    const std::string temporary = path + ".plrtool-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(kWriteFailed, "write", path, errno);
    int error = WriteAll(fd, bytes.data(), bytes.size());
    if (!error && keepMode && fchmod(fd, mode) != 0)
        error = errno;
    if (!error && fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        return Fail(kWriteFailed, "write", path, error);
    }
    return kDone;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !*argv[1] || !*argv[2]) {
        std::fputs(kUsage, stderr);
        return kBadArguments;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];

    // The whole of IN is read before OUT is touched, so IN may be OUT.
    std::vector<BYTE> bytes;
    if (int failed = ReadInput(in, bytes))
        return failed;
    ScramblePlrAt(bytes.data(), bytes.size(), 0);
    return WriteOutput(out, bytes);
}
