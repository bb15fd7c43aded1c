/*
 * Wraps a Win32 file handle and turns failed system calls into file exceptions. Open translates
 * the framework's flags and obtains the handle, which the reading, writing and positioning methods
 * then use. m_bCloseOnDelete records whether the destructor must close that handle, and
 * m_strFileName serves the error reports and GetFileName.
 */
#include "afx/File.h"

#include "win32/Errors.h"
#include "win32/File.h"
#include "win32/Handle.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// The destructor leaves a handle given this way open, but an explicit Close or Abort does close
// it.
CFile::CFile(HANDLE file) : m_hFile(file), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCTSTR fileName, UINT openFlags) : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {
    // A constructor cannot return FALSE, so the details Open leaves in this local are thrown
    // instead.
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() {
    // Abort is used because it does not throw, which a destructor must not do.
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        CFile::Abort();
}

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
    // Reset first, so a failed Open leaves the object without a handle, though with the new name.
    m_bCloseOnDelete = FALSE;
    m_hFile = hFileNull;
    m_strFileName = fileName;

    DWORD access = 0;
    switch (openFlags & 3) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    case modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        if (error)
            error->Set(CFileException::genericException, ERROR_INVALID_PARAMETER, fileName);
        return FALSE;
    }
    DWORD share = 0;
    // These flags say what others are denied, while Win32 takes what they are allowed: denying
    // write leaves them FILE_SHARE_READ. shareCompat is handled as exclusive.
    switch (openFlags & 0x70) {
    case shareCompat:
    case shareExclusive:
        share = 0;
        break;
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default:
        if (error)
            error->Set(CFileException::genericException, ERROR_INVALID_PARAMETER, fileName);
        return FALSE;
    }
    // Without modeCreate a missing file is an error. modeCreate alone empties an existing file;
    // adding modeNoTruncate keeps its contents.
    DWORD disposition = OPEN_EXISTING;
    if (openFlags & modeCreate)
        disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    HANDLE file =
        CreateFileA(fileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) {
            // Read before anything else is called, since a later system call could replace the
            // error code.
            LONG osError = static_cast<LONG>(GetLastError());
            error->Set(CFileException::OsErrorToException(osError), osError, fileName);
        }
        return FALSE;
    }
    m_hFile = file;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (count == 0)
        return 0;
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    // May be less than count near the end of the file, and is 0 at the end; neither throws.
    return read;
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0)
        return;
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    // The system reported success but took fewer bytes, so there is no error code to pass on,
    // hence the -1.
    if (written != count)
        AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

LONG CFile::Seek(LONG offset, UINT from) {
    // A value of from other than begin or current counts from the end.
    DWORD method = from == begin ? FILE_BEGIN : from == current ? FILE_CURRENT : FILE_END;
    DWORD position = SetFilePointer(m_hFile, offset, nullptr, method);
    if (position == INVALID_SET_FILE_POINTER)
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    return static_cast<LONG>(position);
}

DWORD CFile::GetPosition() const {
    // Moving by 0 from the current place changes nothing and returns the position.
    DWORD position = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER)
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    return position;
}

DWORD CFile::GetLength() const {
    DWORD size = GetFileSize(m_hFile, nullptr);
    // INVALID_FILE_SIZE can also be the low half of a real size, so the last error decides.
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
    return size;
}

void CFile::SetLength(DWORD newLength) {
    // SetEndOfFile cuts or extends at the current position, so the seek must come first; the
    // position stays at the new end.
    Seek(static_cast<LONG>(newLength), begin);
    if (!SetEndOfFile(m_hFile))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

void CFile::Flush() {
    if (m_hFile == hFileNull)
        return;
    if (!FlushFileBuffers(m_hFile))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

void CFile::Close() {
    BOOL failed = FALSE;
    if (m_hFile != hFileNull)
        failed = !CloseHandle(m_hFile);
    // The handle is forgotten before a failure is thrown, so the destructor does not try to close
    // it again.
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    if (failed)
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}

// Closes like Close, but ignores a failure.
void CFile::Abort() {
    if (m_hFile != hFileNull)
        CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}

CString CFile::GetFileName() const {
    int slash = m_strFileName.ReverseFind('/');
    int backslash = m_strFileName.ReverseFind('\\');
    // The later separator wins, and ReverseFind gives -1 for one that is absent. In "C:\dir\a.txt"
    // the cut is 6 and the name starts at 7; with no separator it starts at 0, the whole string.
    int cut = slash > backslash ? slash : backslash;
    return m_strFileName.Mid(cut + 1);
}
