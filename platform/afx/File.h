// CFile: a binary file on the platform's file calls (CreateFileA, ReadFile, WriteFile, ...).
// Failures throw a CFileException (by pointer, see Exception.h), except in Open, which reports
// them through its optional exception object and its result.
#pragma once

#include "afx/FileException.h"
#include "afx/Object.h"
#include "afx/String.h"

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };
    static const HANDLE hFileNull;

    CFile();
    // Takes an open file handle; the destructor does not close it.
    explicit CFile(HANDLE file);
    // Opens the file; throws CFileException when it cannot.
    CFile(LPCTSTR fileName, UINT openFlags);
    // Closes the file if this object opened it; errors at that point are not reported.
    ~CFile() override;

    // modeCreate creates the file or empties it (with modeNoTruncate an existing file is kept);
    // without it the file must exist. On failure returns FALSE and, when `error` is given,
    // fills it with the cause mapped from the system error, the error and the file name.
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);

    // Returns the bytes read: fewer than asked only at the end of the file.
    virtual UINT Read(void* buffer, UINT count);
    // Writes everything or throws (a short write is diskFull).
    virtual void Write(const void* buffer, UINT count);
    // Returns the new position from the start of the file.
    virtual LONG Seek(LONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    DWORD SeekToEnd() { return static_cast<DWORD>(Seek(0, end)); }
    virtual DWORD GetPosition() const;
    virtual DWORD GetLength() const;
    virtual void SetLength(DWORD newLength);
    virtual void Flush();
    // Closes the file; throws when the system reports an error while closing.
    virtual void Close();
    // Closes the file ignoring every error.
    virtual void Abort();

    virtual CString GetFileName() const;
    virtual CString GetFilePath() const { return m_strFileName; }

    HANDLE m_hFile;
    BOOL m_bCloseOnDelete;
    CString m_strFileName;
};
