#include "afx/StdioFile.h"

#include "win32/Crt.h"
#include "win32/Errors.h"
#include "win32/File.h"

#include <cerrno>
#include <cstring>

IMPLEMENT_DYNAMIC(CStdioFile, CFile)

namespace {

// The Win32 error a C-runtime failure stands for, so causes come from one table. A missing
// file whose folder is missing too is a bad path, as Windows reports it.
LONG Win32ErrorOf(int errnoValue, LPCTSTR fileName) {
    switch (errnoValue) {
    case ENOENT: {
        CString path(fileName);
        int slash = path.ReverseFind('/');
        int backslash = path.ReverseFind('\\');
        int cut = slash > backslash ? slash : backslash;
        if (cut > 0 && GetFileAttributesA(path.Left(cut)) == INVALID_FILE_ATTRIBUTES)
            return ERROR_PATH_NOT_FOUND;
        return ERROR_FILE_NOT_FOUND;
    }
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ESPIPE:
        return ERROR_NEGATIVE_SEEK;
    case EIO:
        return ERROR_GEN_FAILURE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

[[noreturn]] void ThrowStreamError(int cause, int errnoValue, const CString& fileName) {
    LONG osError = errnoValue ? Win32ErrorOf(errnoValue, fileName) : -1;
    AfxThrowFileException(cause, osError, fileName);
}

} // namespace

CStdioFile::CStdioFile() : m_pStream(nullptr) {}

CStdioFile::CStdioFile(FILE* stream) : m_pStream(stream) {
    m_hFile = nullptr; // open, but not through a handle of our own
}

CStdioFile::CStdioFile(LPCTSTR fileName, UINT openFlags) : m_pStream(nullptr) {
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CStdioFile::~CStdioFile() {
    if (m_pStream && m_bCloseOnDelete)
        CStdioFile::Abort();
}

BOOL CStdioFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    m_pStream = nullptr;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName = fileName;

    // The runtime's mode: creating truncates ("w") unless modeNoTruncate keeps the file ("a"),
    // writing without creating appends ("a"), else read ("r"); "+" when reading and writing
    // differ from what the letter gives; then text or binary.
    char mode[4];
    int n = 0;
    if (openFlags & modeCreate)
        mode[n++] = (openFlags & modeNoTruncate) ? 'a' : 'w';
    else if (openFlags & modeWrite)
        mode[n++] = 'a';
    else
        mode[n++] = 'r';
    if ((mode[0] == 'r' && (openFlags & modeReadWrite)) ||
        (mode[0] != 'r' && !(openFlags & modeWrite)))
        mode[n++] = '+';
    mode[n++] = (openFlags & typeBinary) ? 'b' : 't';
    mode[n] = '\0';

    errno = 0;
    SetLastError(ERROR_SUCCESS);
    FILE* stream = platform::crt::fopen(fileName, mode);
    if (!stream) {
        if (error) {
            // A refused name is the platform's own finding: its error says it better.
            LONG osError = errno == EINVAL && GetLastError() == ERROR_INVALID_NAME
                               ? ERROR_INVALID_NAME
                               : Win32ErrorOf(errno, fileName);
            error->Set(CFileException::OsErrorToException(osError), osError, fileName);
        }
        return FALSE;
    }
    m_pStream = stream;
    m_hFile = nullptr; // the stream is the open file
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

LPTSTR CStdioFile::ReadString(LPTSTR buffer, UINT maxLength) {
    if (!buffer || maxLength == 0)
        return nullptr;
    errno = 0;
    char* result = std::fgets(buffer, static_cast<int>(maxLength), m_pStream);
    if (!result && !std::feof(m_pStream)) {
        int savedErrno = errno;
        std::clearerr(m_pStream);
        ThrowStreamError(CFileException::genericException, savedErrno, m_strFileName);
    }
    return result;
}

BOOL CStdioFile::ReadString(CString& line) {
    line.Empty();
    std::string text;
    char chunk[128];
    bool readAny = false;
    for (;;) {
        LPTSTR got = ReadString(chunk, sizeof chunk);
        if (!got)
            break;
        readAny = true;
        size_t n = std::strlen(chunk);
        if (n > 0 && chunk[n - 1] == '\n') {
            text.append(chunk, n - 1);
            break;
        }
        text.append(chunk, n);
    }
    line = CString(text.data(), static_cast<int>(text.size()));
    return readAny;
}

void CStdioFile::WriteString(LPCTSTR text) {
    errno = 0;
    if (std::fputs(text, m_pStream) == EOF)
        ThrowStreamError(CFileException::diskFull, errno, m_strFileName);
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    if (count == 0)
        return 0;
    errno = 0;
    size_t read = std::fread(buffer, 1, count, m_pStream);
    if (read == 0 && !std::feof(m_pStream)) {
        int savedErrno = errno;
        std::clearerr(m_pStream);
        ThrowStreamError(CFileException::genericException, savedErrno, m_strFileName);
    }
    return static_cast<UINT>(read);
}

void CStdioFile::Write(const void* buffer, UINT count) {
    errno = 0;
    if (std::fwrite(buffer, 1, count, m_pStream) != count)
        ThrowStreamError(CFileException::diskFull, errno, m_strFileName);
}

LONG CStdioFile::Seek(LONG offset, UINT from) {
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    errno = 0;
    if (std::fseek(m_pStream, offset, whence) != 0)
        ThrowStreamError(CFileException::badSeek, errno, m_strFileName);
    return static_cast<LONG>(std::ftell(m_pStream));
}

DWORD CStdioFile::GetPosition() const {
    errno = 0;
    long position = std::ftell(m_pStream);
    if (position < 0)
        ThrowStreamError(CFileException::invalidFile, errno, m_strFileName);
    return static_cast<DWORD>(position);
}

DWORD CStdioFile::GetLength() const {
    long position = std::ftell(m_pStream);
    if (position < 0 || std::fseek(m_pStream, 0, SEEK_END) != 0)
        ThrowStreamError(CFileException::badSeek, errno, m_strFileName);
    long length = std::ftell(m_pStream);
    std::fseek(m_pStream, position, SEEK_SET);
    return static_cast<DWORD>(length);
}

void CStdioFile::Flush() {
    errno = 0;
    if (m_pStream && std::fflush(m_pStream) != 0)
        ThrowStreamError(CFileException::diskFull, errno, m_strFileName);
}

void CStdioFile::Close() {
    int result = 0;
    int savedErrno = 0;
    if (m_pStream) {
        errno = 0;
        result = std::fclose(m_pStream);
        savedErrno = errno;
    }
    m_pStream = nullptr;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    if (result != 0)
        ThrowStreamError(CFileException::diskFull, savedErrno, m_strFileName);
}

void CStdioFile::Abort() {
    if (m_pStream && m_bCloseOnDelete)
        std::fclose(m_pStream);
    m_pStream = nullptr;
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}
