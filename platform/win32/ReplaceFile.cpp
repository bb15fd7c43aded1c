#include "win32/ReplaceFile.h"

#include "win32/CodePage.h"
#include "win32/Errors.h"
#include "win32/File.h"
#include "win32/OrdinaryFile.h"
#include "win32/Path.h"
#include "win32/Trace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<unsigned> nextTemporary{0};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Writes every byte; 0 or the errno value.
int WriteAll(int fd, const char* data, size_t size) {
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

} // namespace

BOOL ReplaceFileContentsA(LPCSTR ansiPath, const void* data, DWORD size) {
    if (!ansiPath || (!data && size > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    const MappedPath mapped = MapPathDetailed(AnsiToUtf8(ansiPath));
    if (mapped.linuxPath.empty())
        return Fail(mapped.error);
    if (mapped.driveRoot)
        return Fail(mapped.driveExists ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);

    const std::string target = ResolveFileLinks(mapped.linuxPath);
    mode_t permissions = 0666;
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        if (CheckOrdinaryDestination(target) != 0 || (info.st_mode & 0222) == 0)
            return Fail(ERROR_ACCESS_DENIED);
        permissions = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Fail(ErrorForPath(errno, target));
    }

    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "." + name.substr(0, 200) + ".new-" + std::to_string(getpid()) +
                    "-" + std::to_string(nextTemporary++);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                            : ErrorFromErrno(errno));
    }
    if (fd < 0)
        return Fail(ERROR_ALREADY_EXISTS);
    int error = WriteAll(fd, static_cast<const char*>(data), size);
    if (!error && permissions != 0666)
        fchmod(fd, permissions);
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        SONAVEL_TRACE("file", "%s kept its contents: %s", target.c_str(), strerror(error));
        return Fail(ErrorFromErrno(error));
    }
    SONAVEL_TRACE("file", "%s replaced (%u bytes)", target.c_str(), size);
    return TRUE;
}

} // namespace platform
