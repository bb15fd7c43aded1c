// CStdioFile: a file read and written through a C-runtime stream. In text mode (the default,
// typeText) a newline is stored as CR LF and CR LF reads back as a newline, as Windows text
// files are; typeBinary keeps bytes as they are.
#pragma once

#include "afx/File.h"

#include <cstdio>

class CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)
public:
    CStdioFile();
    // Takes an open stream; the destructor does not close it.
    explicit CStdioFile(FILE* stream);
    // Opens the file; throws CFileException when it cannot.
    CStdioFile(LPCTSTR fileName, UINT openFlags);
    ~CStdioFile() override;

    BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr) override;

    // Reads one line into `buffer`: at most maxLength - 1 characters, stopping after a
    // newline, which is kept, and always terminated. Returns `buffer`, or null at the end of
    // the file when nothing was read. A read error throws.
    virtual LPTSTR ReadString(LPTSTR buffer, UINT maxLength);
    // Reads one whole line without its newline; FALSE at the end of the file when nothing was
    // read.
    virtual BOOL ReadString(CString& line);
    // Writes the text as it stands (a newline in text mode becomes CR LF); throws on failure.
    virtual void WriteString(LPCTSTR text);

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    LONG Seek(LONG offset, UINT from) override;
    DWORD GetPosition() const override;
    DWORD GetLength() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    FILE* m_pStream;
};
