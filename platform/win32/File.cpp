#include "win32/File.h"

#include "win32/CallBoundary.h"
#include "win32/CodePage.h"
#include "win32/Errors.h"
#include "win32/OrdinaryFile.h"
#include "win32/Path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

File::File(int fd, DWORD access, std::unique_ptr<FileSharing> sharing, std::string deleteOnClose)
    : m_fd(fd), m_access(access), m_sharing(std::move(sharing)),
      m_deleteOnClose(std::move(deleteOnClose)) {
    struct stat info;
    m_stream = fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

File::~File() {
    if (m_fd >= 0)
        close(m_fd);
    if (!m_deleteOnClose.empty())
        unlink(m_deleteOnClose.c_str());
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
    case ESPIPE:
        return ERROR_INVALID_PARAMETER;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
        return ERROR_BUSY;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder that holds a path's last name.
std::string ParentOf(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const size_t slash = path.find_last_of('/', end - 1);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const size_t slash = path.find_last_of('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end - start);
}

} // namespace

DWORD ErrorForPath(int error, const std::string& linuxPath) {
    if (error == ENOENT)
        return !linuxPath.empty() && IsDirectory(ParentOf(linuxPath)) ? ERROR_FILE_NOT_FOUND
                                                                      : ERROR_PATH_NOT_FOUND;
    return ErrorFromErrno(error);
}

} // namespace platform

using namespace platform;

namespace {

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Read-only in the Windows sense: a file nobody may write by its mode, whoever runs.
bool IsReadOnly(const struct stat& info) {
    return !S_ISDIR(info.st_mode) && (info.st_mode & 0222) == 0;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// What an operation that would make, remove or replace a drive's root gets instead.
DWORD DriveRootError(const MappedPath& path) {
    return path.driveExists ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
}

MappedPath MapAnsi(LPCSTR path) {
    return MapPathDetailed(AnsiToUtf8(path));
}

std::shared_ptr<File> FileFromHandle(HANDLE handle) {
    std::shared_ptr<File> file = ReferenceHandleAs<File>(handle);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Closes a descriptor when it leaves scope, unless released.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0)
            close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Writes every byte; returns how many went out before an error (errno then set).
size_t WriteAll(int fd, const char* data, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = offset >= 0 ? pwrite(fd, data + done, size - done, offset + off_t(done))
                                : write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0) {
            errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

// A rename that never replaces what is at `to`; 0 or the errno value (EEXIST when taken).
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot refuse to replace: look first.
    struct stat info;
    if (lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

DWORD CopyContents(int in, int out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrorFromErrno(errno);
        }
        if (n == 0)
            return ERROR_SUCCESS;
        if (WriteAll(out, buffer.data(), static_cast<size_t>(n), -1) != static_cast<size_t>(n))
            return ErrorFromErrno(errno);
    }
}

// Copies a regular file through a temporary file beside the destination; 0 or the error.
DWORD CopyRegularFile(const std::string& source, const std::string& destination,
                      bool failIfExists) {
    int in = OpenOrdinaryFile(source, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return errno == EISDIR ? ERROR_ACCESS_DENIED : ErrorForPath(errno, source);
    FdCloser inCloser(in);
    struct stat from;
    if (fstat(in, &from) != 0)
        return ErrorFromErrno(errno);
    if (S_ISDIR(from.st_mode))
        return ERROR_ACCESS_DENIED;
    if (FileSharing::IsForbidden(from.st_dev, from.st_ino, GENERIC_READ))
        return ERROR_SHARING_VIOLATION;

    // A symbolic link at the destination keeps pointing at the file it names.
    const std::string target = ResolveFileLinks(destination);
    struct stat to;
    if (stat(target.c_str(), &to) == 0) {
        if (failIfExists)
            return ERROR_FILE_EXISTS;
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino)
            return ERROR_SHARING_VIOLATION;
        // Only an ordinary file is ever replaced: never a FIFO, a device or a folder.
        if (CheckOrdinaryDestination(target) != 0 || IsReadOnly(to))
            return ERROR_ACCESS_DENIED;
        if (FileSharing::IsForbidden(to.st_dev, to.st_ino, GENERIC_WRITE))
            return ERROR_SHARING_VIOLATION;
    } else if (errno != ENOENT) {
        return ErrorForPath(errno, target);
    }

    const std::string folder = ParentOf(target);
    std::string temporary = folder + "/." + NameOf(target).substr(0, 200) + ".copy-XXXXXX";
    int out = mkostemp(&temporary[0], O_CLOEXEC);
    if (out < 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
    DWORD error = CopyContents(in, out);
    if (error == ERROR_SUCCESS) {
        const struct timespec times[2] = {from.st_atim, from.st_mtim};
        fchmod(out, from.st_mode & 0777);
        futimens(out, times);
    }
    if (close(out) != 0 && error == ERROR_SUCCESS)
        error = ErrorFromErrno(errno);
    if (error == ERROR_SUCCESS) {
        int renamed = failIfExists ? RenameNoReplace(temporary, target)
                                   : (rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno);
        if (renamed == EEXIST)
            error = ERROR_FILE_EXISTS;
        else if (renamed != 0)
            error = ErrorForPath(renamed, target);
    }
    if (error != ERROR_SUCCESS)
        unlink(temporary.c_str());
    return error;
}

} // namespace

extern "C" HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                              LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                              DWORD flagsAndAttributes, HANDLE) {
    return platform::Win32CallBoundary("CreateFileA", INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        auto failed = [](DWORD error) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        };
        DWORD access = desiredAccess;
        if (access & GENERIC_ALL)
            access |= GENERIC_READ | GENERIC_WRITE;
        access &= GENERIC_READ | GENERIC_WRITE | kDeleteAccess;
        if (!fileName || creationDisposition < CREATE_NEW ||
            creationDisposition > TRUNCATE_EXISTING ||
            (creationDisposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)))
            return failed(ERROR_INVALID_PARAMETER);
        if (flagsAndAttributes & (FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING))
            return failed(ERROR_NOT_SUPPORTED);
        const MappedPath mapped = MapAnsi(fileName);
        const std::string& path = mapped.linuxPath;
        if (path.empty())
            return failed(mapped.error);
        if (mapped.driveRoot)
            return failed(DriveRootError(mapped));

        const bool create =
            creationDisposition != OPEN_EXISTING && creationDisposition != TRUNCATE_EXISTING;
        const bool truncate =
            creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
        int flags = O_CLOEXEC;
        if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
            flags |= O_RDWR;
        else if (access & GENERIC_WRITE)
            flags |= O_WRONLY;
        else
            flags |= truncate ? O_RDWR : O_RDONLY;
        if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
            flags |= O_DSYNC;
        const mode_t permissions = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

        // Create exclusively first to learn whether the file was there; retry if it vanishes.
        int fd = -1;
        int error = 0;
        bool existed = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (create) {
                fd = OpenRetrying(path, flags | O_CREAT | O_EXCL, permissions);
                if (fd >= 0) {
                    existed = false;
                    break;
                }
                error = errno;
                if (error != EEXIST)
                    break;
                if (creationDisposition == CREATE_NEW)
                    return failed(ERROR_FILE_EXISTS);
            }
            fd = OpenOrdinaryFile(path, flags, 0);
            existed = true;
            error = fd < 0 ? errno : 0;
            if (fd >= 0 || error != ENOENT || !create)
                break;
        }
        if (fd < 0)
            return failed(ErrorForPath(error, path));
        FdCloser closer(fd);

        struct stat info;
        if (fstat(fd, &info) != 0)
            return failed(ErrorFromErrno(errno));
        if (S_ISDIR(info.st_mode))
            return failed(ERROR_ACCESS_DENIED);
        if (existed && ((access & GENERIC_WRITE) || truncate) && IsReadOnly(info))
            return failed(ERROR_ACCESS_DENIED);
        const bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
        std::unique_ptr<FileSharing> sharing = FileSharing::Register(
            info.st_dev, info.st_ino, access | (deleteOnClose ? kDeleteAccess : 0), shareMode);
        if (!sharing)
            return failed(ERROR_SHARING_VIOLATION);
        if (existed && truncate && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)
            return failed(ErrorFromErrno(errno));

        auto file =
            std::make_shared<File>(closer.Release(), access & (GENERIC_READ | GENERIC_WRITE),
                                   std::move(sharing), deleteOnClose ? path : std::string());
        HANDLE handle = InsertHandle(std::move(file));
        if (!handle)
            return failed(ERROR_TOO_MANY_OPEN_FILES);
        const bool reportExisting =
            existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
        SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    });
}

extern "C" BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read,
                         LPOVERLAPPED overlapped) {
    return platform::Win32CallBoundary("ReadFile", FALSE, [&]() -> BOOL {
        if (read)
            *read = 0;
        std::shared_ptr<File> file = FileFromHandle(handle);
        if (!file)
            return FALSE;
        if (!buffer && toRead > 0)
            return Fail(ERROR_INVALID_PARAMETER);
        if (!(file->Access() & GENERIC_READ))
            return Fail(ERROR_ACCESS_DENIED);
        const off_t offset =
            overlapped
                ? static_cast<off_t>((uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset)
                : -1;
        char* bytes = static_cast<char*>(buffer);
        size_t done = 0;
        while (done < toRead) {
            ssize_t n = offset >= 0
                            ? pread(file->Fd(), bytes + done, toRead - done, offset + off_t(done))
                            : ::read(file->Fd(), bytes + done, toRead - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (read)
                    *read = static_cast<DWORD>(done);
                return Fail(ErrorFromErrno(errno));
            }
            if (n == 0) {
                if (file->IsStream() && done == 0 && toRead > 0)
                    return Fail(ERROR_BROKEN_PIPE);
                break;
            }
            done += static_cast<size_t>(n);
            if (file->IsStream())
                break;
        }
        if (read)
            *read = static_cast<DWORD>(done);
        if (overlapped) {
            lseek(file->Fd(), offset + off_t(done), SEEK_SET);
            overlapped->Internal = 0;
            overlapped->InternalHigh = done;
            if (done == 0 && toRead > 0)
                return Fail(ERROR_HANDLE_EOF);
        }
        return TRUE;
    });
}

extern "C" BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    return platform::Win32CallBoundary("WriteFile", FALSE, [&]() -> BOOL {
        if (written)
            *written = 0;
        std::shared_ptr<File> file = FileFromHandle(handle);
        if (!file)
            return FALSE;
        if (!buffer && toWrite > 0)
            return Fail(ERROR_INVALID_PARAMETER);
        if (!(file->Access() & GENERIC_WRITE))
            return Fail(ERROR_ACCESS_DENIED);
        const off_t offset =
            overlapped
                ? static_cast<off_t>((uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset)
                : -1;
        const size_t done = WriteAll(file->Fd(), static_cast<const char*>(buffer), toWrite, offset);
        const int error = errno;
        if (written)
            *written = static_cast<DWORD>(done);
        if (overlapped) {
            lseek(file->Fd(), offset + off_t(done), SEEK_SET);
            overlapped->Internal = 0;
            overlapped->InternalHigh = done;
        }
        if (done < toWrite)
            return Fail(ErrorFromErrno(error));
        return TRUE;
    });
}

extern "C" DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    return platform::Win32CallBoundary("GetFileSize", INVALID_FILE_SIZE, [&]() -> DWORD {
        std::shared_ptr<File> file = FileFromHandle(handle);
        if (!file)
            return INVALID_FILE_SIZE;
        struct stat info;
        if (fstat(file->Fd(), &info) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_FILE_SIZE;
        }
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        if (sizeHigh)
            *sizeHigh = static_cast<DWORD>(size >> 32);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(size);
    });
}

extern "C" DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh,
                                DWORD moveMethod) {
    return platform::Win32CallBoundary("SetFilePointer", INVALID_SET_FILE_POINTER, [&]() -> DWORD {
        std::shared_ptr<File> file = FileFromHandle(handle);
        if (!file)
            return INVALID_SET_FILE_POINTER;
        const int64_t move = distanceHigh
                                 ? static_cast<int64_t>((uint64_t(uint32_t(*distanceHigh)) << 32) |
                                                        uint32_t(distance))
                                 : static_cast<int64_t>(distance);
        int64_t base = 0;
        if (moveMethod == FILE_CURRENT) {
            off_t current = lseek(file->Fd(), 0, SEEK_CUR);
            if (current < 0) {
                SetLastError(ErrorFromErrno(errno));
                return INVALID_SET_FILE_POINTER;
            }
            base = current;
        } else if (moveMethod == FILE_END) {
            struct stat info;
            if (fstat(file->Fd(), &info) != 0) {
                SetLastError(ErrorFromErrno(errno));
                return INVALID_SET_FILE_POINTER;
            }
            base = info.st_size;
        } else if (moveMethod != FILE_BEGIN) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
        const int64_t target = base + move;
        if (target < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return INVALID_SET_FILE_POINTER;
        }
        if (lseek(file->Fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_SET_FILE_POINTER;
        }
        if (distanceHigh)
            *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(target);
    });
}

extern "C" BOOL SetEndOfFile(HANDLE handle) {
    return platform::Win32CallBoundary("SetEndOfFile", FALSE, [&]() -> BOOL {
        std::shared_ptr<File> file = FileFromHandle(handle);
        if (!file)
            return FALSE;
        if (!(file->Access() & GENERIC_WRITE))
            return Fail(ERROR_ACCESS_DENIED);
        off_t position = lseek(file->Fd(), 0, SEEK_CUR);
        if (position < 0 || ftruncate(file->Fd(), position) != 0)
            return Fail(ErrorFromErrno(errno));
        return TRUE;
    });
}

extern "C" BOOL FlushFileBuffers(HANDLE handle) {
    return platform::Win32CallBoundary("FlushFileBuffers", FALSE, [&]() -> BOOL {
        std::shared_ptr<File> file = FileFromHandle(handle);
        if (!file)
            return FALSE;
        if (!(file->Access() & GENERIC_WRITE))
            return Fail(ERROR_ACCESS_DENIED);
        if (fsync(file->Fd()) != 0 && errno != EINVAL && errno != EROFS)
            return Fail(ErrorFromErrno(errno));
        return TRUE;
    });
}

extern "C" DWORD GetFileAttributesA(LPCSTR fileName) {
    return platform::Win32CallBoundary(
        "GetFileAttributesA", INVALID_FILE_ATTRIBUTES, [&]() -> DWORD {
            if (!fileName) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_FILE_ATTRIBUTES;
            }
            const MappedPath mapped = MapAnsi(fileName);
            if (mapped.linuxPath.empty() || (mapped.driveRoot && !mapped.driveExists)) {
                SetLastError(mapped.linuxPath.empty() ? mapped.error : ERROR_PATH_NOT_FOUND);
                return INVALID_FILE_ATTRIBUTES;
            }
            struct stat info;
            if (stat(mapped.linuxPath.c_str(), &info) != 0) {
                SetLastError(ErrorForPath(errno, mapped.linuxPath));
                return INVALID_FILE_ATTRIBUTES;
            }
            if (S_ISDIR(info.st_mode))
                return FILE_ATTRIBUTE_DIRECTORY;
            return IsReadOnly(info) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
        });
}

extern "C" BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    return platform::Win32CallBoundary("CreateDirectoryA", FALSE, [&]() -> BOOL {
        if (!pathName)
            return Fail(ERROR_INVALID_PARAMETER);
        const MappedPath mapped = MapAnsi(pathName);
        if (mapped.linuxPath.empty())
            return Fail(mapped.error);
        if (mapped.driveRoot)
            return Fail(mapped.driveExists ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
        if (mkdir(mapped.linuxPath.c_str(), 0777) != 0) {
            const int error = errno;
            return Fail(error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error));
        }
        return TRUE;
    });
}

extern "C" BOOL RemoveDirectoryA(LPCSTR pathName) {
    return platform::Win32CallBoundary("RemoveDirectoryA", FALSE, [&]() -> BOOL {
        if (!pathName)
            return Fail(ERROR_INVALID_PARAMETER);
        const MappedPath mapped = MapAnsi(pathName);
        if (mapped.linuxPath.empty())
            return Fail(mapped.error);
        if (mapped.driveRoot)
            return Fail(DriveRootError(mapped));
        if (rmdir(mapped.linuxPath.c_str()) != 0) {
            const int error = errno;
            struct stat info;
            if (error == ENOTDIR && lstat(mapped.linuxPath.c_str(), &info) == 0)
                return Fail(ERROR_DIRECTORY);
            if (error == EEXIST || error == ENOTEMPTY)
                return Fail(ERROR_DIR_NOT_EMPTY);
            return Fail(ErrorForPath(error, mapped.linuxPath));
        }
        return TRUE;
    });
}

extern "C" BOOL DeleteFileA(LPCSTR fileName) {
    return platform::Win32CallBoundary("DeleteFileA", FALSE, [&]() -> BOOL {
        if (!fileName)
            return Fail(ERROR_INVALID_PARAMETER);
        const MappedPath mapped = MapAnsi(fileName);
        const std::string& path = mapped.linuxPath;
        if (path.empty())
            return Fail(mapped.error);
        if (mapped.driveRoot)
            return Fail(DriveRootError(mapped));
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            return Fail(ErrorForPath(errno, path));
        if (S_ISDIR(info.st_mode) || IsReadOnly(info))
            return Fail(ERROR_ACCESS_DENIED);
        if (FileSharing::IsForbidden(info.st_dev, info.st_ino, kDeleteAccess))
            return Fail(ERROR_SHARING_VIOLATION);
        if (unlink(path.c_str()) != 0)
            return Fail(ErrorForPath(errno, path));
        return TRUE;
    });
}

extern "C" BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
    return platform::Win32CallBoundary("CopyFileA", FALSE, [&]() -> BOOL {
        if (!existingFileName || !newFileName)
            return Fail(ERROR_INVALID_PARAMETER);
        const MappedPath source = MapAnsi(existingFileName);
        const MappedPath destination = MapAnsi(newFileName);
        if (source.linuxPath.empty() || destination.linuxPath.empty())
            return Fail(source.linuxPath.empty() ? source.error : destination.error);
        if (source.driveRoot)
            return Fail(DriveRootError(source));
        if (destination.driveRoot)
            return Fail(DriveRootError(destination));
        const DWORD error =
            CopyRegularFile(source.linuxPath, destination.linuxPath, failIfExists != FALSE);
        if (error != ERROR_SUCCESS)
            return Fail(error);
        return TRUE;
    });
}

extern "C" BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
    return platform::Win32CallBoundary("MoveFileA", FALSE, [&]() -> BOOL {
        if (!existingFileName || !newFileName)
            return Fail(ERROR_INVALID_PARAMETER);
        const MappedPath source = MapAnsi(existingFileName);
        const MappedPath destination = MapAnsi(newFileName);
        if (source.linuxPath.empty() || destination.linuxPath.empty())
            return Fail(source.linuxPath.empty() ? source.error : destination.error);
        if (source.driveRoot)
            return Fail(DriveRootError(source));
        if (destination.driveRoot)
            return Fail(destination.driveExists ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
        struct stat info;
        if (lstat(source.linuxPath.c_str(), &info) != 0)
            return Fail(ErrorForPath(errno, source.linuxPath));
        if (S_ISREG(info.st_mode) &&
            FileSharing::IsForbidden(info.st_dev, info.st_ino, kDeleteAccess))
            return Fail(ERROR_SHARING_VIOLATION);

        const int renamed = RenameNoReplace(source.linuxPath, destination.linuxPath);
        if (renamed == 0)
            return TRUE;
        if (renamed == EEXIST || renamed == ENOTEMPTY)
            return Fail(ERROR_ALREADY_EXISTS);
        if (renamed != EXDEV)
            return Fail(ErrorForPath(renamed, destination.linuxPath));
        if (!S_ISREG(info.st_mode))
            return Fail(ERROR_NOT_SAME_DEVICE);
        // Another file system: copy, then delete the original; all or nothing.
        const DWORD copied = CopyRegularFile(source.linuxPath, destination.linuxPath, true);
        if (copied != ERROR_SUCCESS)
            return Fail(copied == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : copied);
        if (unlink(source.linuxPath.c_str()) != 0) {
            const int error = errno;
            unlink(destination.linuxPath.c_str());
            return Fail(ErrorForPath(error, source.linuxPath));
        }
        return TRUE;
    });
}
