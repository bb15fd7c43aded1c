// Files and directories: CreateFile handles over Linux file descriptors, and the directory,
// delete, copy and move calls. Every path is an ANSI (code page 936) string mapped through the
// machine's drives (win32/Path.h). Errors are the Win32 codes, through SetLastError.
#pragma once

#include "win32/FileSharing.h"
#include "win32/Handle.h"
#include "win32/Types.h"

#include <memory>
#include <string>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)


typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        LPVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

extern "C" {
// Opens or creates a file; INVALID_HANDLE_VALUE with the error set on failure. On success the
// error is ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found the file, else 0.
// Only ordinary files open: a directory, a FIFO, a device or a socket fails at once with
// ERROR_ACCESS_DENIED (the last three with a line on standard error), and so does a read-only
// file opened for writing or truncated. FILE_SHARE_* is enforced against the process's other opens.
// FILE_FLAG_OVERLAPPED and FILE_FLAG_NO_BUFFERING are not supported (ERROR_NOT_SUPPORTED); the
// security attributes and the template are ignored.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Reads up to `toRead` bytes; TRUE with 0 bytes at the end of a file. With an OVERLAPPED the
// read is made at its offset (and fails with ERROR_HANDLE_EOF there at the end); the file
// pointer then stands after what was read. From a pipe whose writers are gone: ERROR_BROKEN_PIPE.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
// Writes all bytes or fails (ERROR_DISK_FULL when the disk or the file-size limit is reached),
// with *written telling how many went out.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped);
// The size's low part (the high part through sizeHigh); INVALID_FILE_SIZE with the error set
// on failure, and the error cleared on success.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
// Moves the file pointer (64-bit when distanceHigh is given); a position before the start fails
// with ERROR_NEGATIVE_SEEK. Returns the new position's low part and clears the error, or
// INVALID_SET_FILE_POINTER with the error set.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
// Cuts or extends the file at the file pointer.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (no write permission in the file's mode)
// or FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES with the error set.
DWORD GetFileAttributesA(LPCSTR fileName);
// One level only: ERROR_ALREADY_EXISTS, or ERROR_PATH_NOT_FOUND when the parent is missing.
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// An empty directory: ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file.
BOOL RemoveDirectoryA(LPCSTR pathName);
// A file: ERROR_ACCESS_DENIED for a directory or a read-only file, ERROR_SHARING_VIOLATION
// while it is open without FILE_SHARE_DELETE.
BOOL DeleteFileA(LPCSTR fileName);
// Copies contents, permissions and modification time. The copy is written to a hidden
// temporary file beside the destination and renamed over it only when complete, so a failed
// copy leaves an existing destination as it was. With failIfExists an existing destination
// fails with ERROR_FILE_EXISTS (checked atomically). A destination that is the source itself,
// under any spelling or link, fails with ERROR_SHARING_VIOLATION. A destination that is a
// symbolic link is replaced at the file the link names. Only an ordinary file is replaced: a
// destination that is, or whose link leads to, a folder, a FIFO, a device or a socket fails
// with ERROR_ACCESS_DENIED and is not touched; so does such a source.
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
// Renames a file or directory; an existing destination fails with ERROR_ALREADY_EXISTS. A file
// moves between file systems by copy and delete; a directory cannot (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);
}

namespace platform {

// An open file behind a HANDLE. It owns the descriptor and closes it with the last handle;
// reads and writes may come from any thread (the descriptor's offset is the file pointer).
class File : public KernelObject {
public:
    // Takes `fd`. `access` holds GENERIC_READ and/or GENERIC_WRITE; `sharing` is the open's
    // registration (may be null for descriptors the share rules do not cover, such as pipes);
    // a non-empty `deleteOnClose` is unlinked when the object goes.
    File(int fd, DWORD access, std::unique_ptr<FileSharing> sharing = nullptr,
         std::string deleteOnClose = std::string());
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int Fd() const { return m_fd; }
    DWORD Access() const { return m_access; }
    // Pipes and sockets: a read takes what is there, and an end of data is a broken pipe.
    bool IsStream() const { return m_stream; }

private:
    const int m_fd;
    const DWORD m_access;
    bool m_stream = false;
    std::unique_ptr<FileSharing> m_sharing;
    const std::string m_deleteOnClose;
};

// The Win32 error for an errno value (ENOENT gives ERROR_FILE_NOT_FOUND).
DWORD ErrorFromErrno(int error);

// The Win32 error for a path that failed with `error`: for ENOENT, ERROR_FILE_NOT_FOUND when
// the folder that should hold it exists and ERROR_PATH_NOT_FOUND when it does not.
DWORD ErrorForPath(int error, const std::string& linuxPath);

} // namespace platform
