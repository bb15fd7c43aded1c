#include "win32/OrdinaryFile.h"

#include "win32/CodePage.h"
#include "win32/Errors.h"
#include "win32/File.h"
#include "win32/Path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

// 0 for a regular file; EISDIR or EACCES (refusal printed) otherwise.
int Judge(const std::string& linuxPath, mode_t mode) {
    if (S_ISREG(mode))
        return 0;
    if (S_ISDIR(mode))
        return EISDIR;
    std::fprintf(stderr, "sonavel: %s is %s, not an ordinary file: refused\n", linuxPath.c_str(),
                 KindOf(mode));
    return EACCES;
}

} // namespace

int CheckOrdinaryDestination(const std::string& linuxPath) {
    struct stat info;
    // stat follows links, so a link to a missing name gives ENOENT and counts as free to create.
    if (stat(linuxPath.c_str(), &info) != 0)
        return errno == ENOENT ? 0 : errno;
    return Judge(linuxPath, info.st_mode);
}

int OpenOrdinaryFile(const std::string& linuxPath, int flags, mode_t mode) {
    struct stat info;
    // A failed look is not an error yet: the file may be about to be created, and otherwise open
    // reports the cause.
    if (stat(linuxPath.c_str(), &info) == 0) {
        if (int refused = Judge(linuxPath, info.st_mode)) {
            errno = refused;
            return -1;
        }
    }
    const bool truncate = (flags & O_TRUNC) != 0;
    int fd;
    do {
        // O_TRUNC is held back so that nothing is emptied before the descriptor is checked.
        // O_NONBLOCK keeps a FIFO from waiting for its other end, and O_NOCTTY keeps a terminal
        // from becoming the controlling one.
        fd = open(linuxPath.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // The name may have changed between the look and the open.
    int error = fstat(fd, &info) != 0 ? errno : Judge(linuxPath, info.st_mode);
    // O_NONBLOCK is cleared only if the caller did not ask for it.
    if (!error && !(flags & O_NONBLOCK)) {
        const int status = fcntl(fd, F_GETFL);
        if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            error = errno;
    }
    if (!error && truncate && ftruncate(fd, 0) != 0)
        error = errno;
    if (error) {
        close(fd);
        // Set after close, which may itself change errno.
        errno = error;
        return -1;
    }
    return fd;
}

std::string ResolveFileLinks(const std::string& linuxPath) {
    std::string path = linuxPath;
    // The limit ends a cycle such as a -> b -> a, returning the name reached by then.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        // Succeeds only when the whole chain exists; the buffer comes from malloc and is freed
        // here.
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string resolved = real;
            free(real);
            return resolved;
        }
        // A link to a missing name: follow it by hand, one step.
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), PATH_MAX);
        if (n <= 0)
            return path;
        std::string next(target.data(), static_cast<size_t>(n));
        // A relative target is taken from the link's folder: /data/a pointing to "b" gives
        // /data/b, and a plain "a" gives "./b".
        if (next[0] != '/') {
            const size_t slash = path.find_last_of('/');
            next = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" +
                   next;
        }
        path = next;
    }
    return path;
}

DWORD CheckOrdinaryDestinationA(LPCSTR ansiPath) {
    if (!ansiPath)
        return ERROR_INVALID_PARAMETER;
    const MappedPath mapped = MapPathDetailed(AnsiToUtf8(ansiPath));
    const std::string& path = mapped.linuxPath;
    if (path.empty())
        return mapped.error;
    const int error = CheckOrdinaryDestination(path);
    return error == EISDIR || error == EACCES ? ERROR_ACCESS_DENIED : ErrorForPath(error, path);
}

BOOL RemoveOrdinaryFileA(LPCSTR ansiPath) {
    if (DWORD refused = CheckOrdinaryDestinationA(ansiPath)) {
        SetLastError(refused);
        return FALSE;
    }
    // unlink on the link's name would remove the link itself, so the target is resolved first. A
    // file that is already gone counts as success.
    const std::string target = ResolveFileLinks(MapPathA(ansiPath));
    if (unlink(target.c_str()) != 0 && errno != ENOENT) {
        SetLastError(ErrorForPath(errno, target));
        return FALSE;
    }
    return TRUE;
}

} // namespace platform
