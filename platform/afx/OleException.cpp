#include "afx/OleException.h"

#include "afx/FileException.h"
#include "afx/MemoryException.h"

#include <cstdio>

IMPLEMENT_DYNAMIC(COleException, CException)

BOOL COleException::GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext) {
    char text[64];
    std::snprintf(text, sizeof text, "OLE error 0x%08X.", static_cast<unsigned>(m_sc));
    return platform::CopyErrorMessage(text, error, maxLength, helpContext);
}

namespace {

// The Win32 error a file exception's cause stands for when no system error was recorded.
LONG CauseToWin32Error(int cause) {
    switch (cause) {
    case CFileException::fileNotFound:
        return ERROR_FILE_NOT_FOUND;
    case CFileException::badPath:
        return ERROR_PATH_NOT_FOUND;
    case CFileException::tooManyOpenFiles:
        return ERROR_TOO_MANY_OPEN_FILES;
    case CFileException::accessDenied:
        return ERROR_ACCESS_DENIED;
    case CFileException::invalidFile:
        return ERROR_INVALID_HANDLE;
    case CFileException::removeCurrentDir:
        return 16; // ERROR_CURRENT_DIRECTORY
    case CFileException::directoryFull:
        return ERROR_DISK_FULL;
    case CFileException::badSeek:
        return ERROR_NEGATIVE_SEEK;
    case CFileException::hardIO:
        return ERROR_GEN_FAILURE;
    case CFileException::sharingViolation:
        return ERROR_SHARING_VIOLATION;
    case CFileException::lockViolation:
        return 33; // ERROR_LOCK_VIOLATION
    case CFileException::diskFull:
        return ERROR_DISK_FULL;
    case CFileException::endOfFile:
        return ERROR_HANDLE_EOF;
    default:
        return 0;
    }
}

} // namespace

HRESULT COleException::Process(const CException* e) {
    if (!e)
        return E_UNEXPECTED;
    if (auto ole = dynamic_cast<const COleException*>(e))
        return ole->m_sc;
    if (dynamic_cast<const CMemoryException*>(e))
        return E_OUTOFMEMORY;
    if (auto file = dynamic_cast<const CFileException*>(e)) {
        LONG error = file->m_lOsError > 0 ? file->m_lOsError : CauseToWin32Error(file->m_cause);
        return error > 0 ? HRESULT_FROM_WIN32(static_cast<unsigned long>(error)) : E_FAIL;
    }
    return E_UNEXPECTED;
}

void AfxThrowOleException(HRESULT sc) {
    throw new COleException(sc);
}
