// CFileException: a file operation of CFile or CStdioFile failed. m_cause says what kind of
// failure it was, m_lOsError the system error behind it (-1 when none), m_strFileName the file.
#pragma once

#include "afx/Exception.h"
#include "afx/String.h"

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr);
    ~CFileException() override = default;

    // Fills cause, OS error and file name again (Open reuses the caller's object this way).
    void Set(int cause, LONG osError, LPCTSTR fileName);

    BOOL GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext = nullptr) override;

    // The cause for a Win32 system error (GetLastError) and for a C-runtime errno value; an
    // error without a mapping is genericException.
    static int OsErrorToException(LONG osError);
    static int ErrnoToException(int errnoValue);
    // Throw a new CFileException for such an error; nothing is thrown for error 0.
    static void ThrowOsError(LONG osError, LPCTSTR fileName = nullptr);
    static void ThrowErrno(int errnoValue, LPCTSTR fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
