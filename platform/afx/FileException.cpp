/*
 * Turns system error codes and errno values into the causes a CFileException carries, and those
 * causes into message text. Each kind of code has its own table, searched from the top, and a code
 * without a row becomes genericException. The throwing helpers translate first and then throw a
 * new object by pointer, so the handler that catches it has to release it with Delete. The message
 * texts are picked by using the cause as an array index, which ties that table to the order of the
 * enum in the header.
 */
#include "afx/FileException.h"

#include "win32/Errors.h"

#include <cerrno>
#include <cstdio>

IMPLEMENT_DYNAMIC(CFileException, CException)

namespace {

// System errors not among the shared error codes.
constexpr LONG kErrorBadFormat = 11;
constexpr LONG kErrorInvalidAccess = 12;
constexpr LONG kErrorCurrentDirectory = 16;
constexpr LONG kErrorNotSameDevice = 17;
constexpr LONG kErrorWriteProtect = 19;
constexpr LONG kErrorBadUnit = 20;
constexpr LONG kErrorNotReady = 21;
constexpr LONG kErrorBadCommand = 22;
constexpr LONG kErrorCrc = 23;
constexpr LONG kErrorBadLength = 24;
constexpr LONG kErrorSeek = 25;
constexpr LONG kErrorNotDosDisk = 26;
constexpr LONG kErrorSectorNotFound = 27;
constexpr LONG kErrorLockViolation = 33;
constexpr LONG kErrorWrongDisk = 34;
constexpr LONG kErrorSharingBufferExceeded = 36;
constexpr LONG kErrorCannotMake = 82;
constexpr LONG kErrorSeekOnDevice = 132;
constexpr LONG kErrorLockFailed = 167;

struct CauseOfError {
    LONG error;
    int cause;
};

// Several errors share one cause, as ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL both give
// diskFull, so a cause cannot be turned back into its error; the exception keeps the error number
// beside it for that. The first matching row wins, so a second row for the same error would have
// no effect.
const CauseOfError kOsErrors[] = {
    {NO_ERROR, CFileException::none},
    {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
    {ERROR_PATH_NOT_FOUND, CFileException::badPath},
    {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
    {ERROR_ACCESS_DENIED, CFileException::accessDenied},
    {ERROR_INVALID_HANDLE, CFileException::fileNotFound},
    {kErrorBadFormat, CFileException::invalidFile},
    {kErrorInvalidAccess, CFileException::accessDenied},
    {ERROR_INVALID_DRIVE, CFileException::badPath},
    {kErrorCurrentDirectory, CFileException::removeCurrentDir},
    {kErrorNotSameDevice, CFileException::badPath},
    {ERROR_NO_MORE_FILES, CFileException::fileNotFound},
    {kErrorWriteProtect, CFileException::accessDenied},
    {kErrorBadUnit, CFileException::hardIO},
    {kErrorNotReady, CFileException::hardIO},
    {kErrorBadCommand, CFileException::hardIO},
    {kErrorCrc, CFileException::hardIO},
    {kErrorBadLength, CFileException::badSeek},
    {kErrorSeek, CFileException::badSeek},
    {kErrorNotDosDisk, CFileException::invalidFile},
    {kErrorSectorNotFound, CFileException::badSeek},
    {ERROR_WRITE_FAULT, CFileException::accessDenied},
    {ERROR_READ_FAULT, CFileException::badSeek},
    {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
    {kErrorLockViolation, CFileException::lockViolation},
    {kErrorWrongDisk, CFileException::badPath},
    {kErrorSharingBufferExceeded, CFileException::tooManyOpenFiles},
    {ERROR_HANDLE_EOF, CFileException::endOfFile},
    {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
    {ERROR_FILE_EXISTS, CFileException::accessDenied},
    {kErrorCannotMake, CFileException::accessDenied},
    {ERROR_DISK_FULL, CFileException::diskFull},
    {ERROR_INVALID_NAME, CFileException::badPath},
    {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
    {kErrorSeekOnDevice, CFileException::badSeek},
    {ERROR_DIR_NOT_EMPTY, CFileException::removeCurrentDir},
    {ERROR_BAD_PATHNAME, CFileException::badPath},
    {kErrorLockFailed, CFileException::lockViolation},
    {ERROR_BUSY, CFileException::accessDenied},
    {ERROR_ALREADY_EXISTS, CFileException::accessDenied},
    {ERROR_BAD_EXE_FORMAT, CFileException::invalidFile},
    {ERROR_FILENAME_EXCED_RANGE, CFileException::badPath},
    {ERROR_DIRECTORY, CFileException::badPath},
};

// The rows use the errno names because their numbers differ between systems. An exceeded quota and
// a file grown too large are reported as diskFull, like a full disk.
const CauseOfError kErrnoValues[] = {
    {0, CFileException::none},
    {EPERM, CFileException::accessDenied},
    {EACCES, CFileException::accessDenied},
    {ENOENT, CFileException::fileNotFound},
    {ENOTDIR, CFileException::badPath},
    {ENAMETOOLONG, CFileException::badPath},
    {EISDIR, CFileException::accessDenied},
    {EROFS, CFileException::accessDenied},
    {EEXIST, CFileException::accessDenied},
    {EBADF, CFileException::invalidFile},
    {EDEADLK, CFileException::sharingViolation},
    {EMFILE, CFileException::tooManyOpenFiles},
    {ENFILE, CFileException::tooManyOpenFiles},
    {ENOSPC, CFileException::diskFull},
    {EFBIG, CFileException::diskFull},
    {EDQUOT, CFileException::diskFull},
    {ESPIPE, CFileException::badSeek},
    {EIO, CFileException::hardIO},
};

// Indexed by cause, so the texts must stay in enum order, from none (0) to endOfFile (14); a new
// cause needs its text at the same position. A text may hold at most one %s, since GetErrorMessage
// passes a single argument; the first text has none and the argument is ignored.
const char* const kCauseTexts[] = {
    "No error occurred.",
    "An unspecified error occurred while accessing %s.",
    "%s was not found.",
    "%s contains an invalid path.",
    "%s could not be opened because there are too many open files.",
    "Access to %s was denied.",
    "An invalid file handle was associated with %s.",
    "%s could not be removed because it is the current directory.",
    "%s could not be created because the directory is full.",
    "Seek failed on %s.",
    "A hardware I/O error was reported while accessing %s.",
    "A sharing violation occurred while accessing %s.",
    "A locking violation occurred while accessing %s.",
    "Disk full while accessing %s.",
    "An attempt was made to access %s past its end.",
};

} // namespace

CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

// Replaces all three fields together, so a reused object cannot pair an old cause with a new file
// name.
void CFileException::Set(int cause, LONG osError, LPCTSTR fileName) {
    m_cause = cause;
    m_lOsError = osError;
    m_strFileName = fileName;
}

BOOL CFileException::GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext) {
    // m_cause is a public int and may hold anything. A value outside the enum, such as -1 or 15,
    // falls back to genericException here, because it would otherwise index outside kCauseTexts.
    int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
    CString text;
    // The cast makes both choices plain character pointers, which %s needs. Without a file name,
    // accessDenied reads "Access to an unnamed file was denied."
    text.Format(kCauseTexts[cause],
                m_strFileName.IsEmpty() ? "an unnamed file" : static_cast<LPCTSTR>(m_strFileName));
    return platform::CopyErrorMessage(text, error, maxLength, helpContext);
}

int CFileException::OsErrorToException(LONG osError) {
    for (const CauseOfError& entry : kOsErrors) {
        if (entry.error == osError)
            return entry.cause;
    }
    return genericException;
}

// Needs a table of its own because the two numberings overlap: 17 is kErrorNotSameDevice among the
// system errors and gives badPath, while on Linux errno 17 is EEXIST and gives accessDenied.
int CFileException::ErrnoToException(int errnoValue) {
    for (const CauseOfError& entry : kErrnoValues) {
        if (entry.error == errnoValue)
            return entry.cause;
    }
    return genericException;
}

void CFileException::ThrowOsError(LONG osError, LPCTSTR fileName) {
    if (osError != 0)
        AfxThrowFileException(OsErrorToException(osError), osError, fileName);
}

// The errno value itself is not kept: m_lOsError is set to -1, as that field holds system errors,
// and a handler sees only the mapped cause.
void CFileException::ThrowErrno(int errnoValue, LPCTSTR fileName) {
    if (errnoValue != 0)
        throw new CFileException(ErrnoToException(errnoValue), -1, fileName);
}

// Throws whatever cause it is given, even none; the test for "no error" belongs to the callers.
// The declaration is noreturn, so every path through here must throw.
void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
    throw new CFileException(cause, osError, fileName);
}
