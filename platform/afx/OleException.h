// COleException: an HRESULT carried as a framework exception, and the mapping from any
// framework exception to the HRESULT reported across a COM boundary.
#pragma once

#include "afx/Exception.h"
#include "win32/Errors.h"

class COleException : public CException {
    DECLARE_DYNAMIC(COleException)
public:
    COleException() = default;
    explicit COleException(HRESULT sc) : m_sc(sc) {}
    BOOL GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext = nullptr) override;

    // The HRESULT for an exception: COleException its own code; CMemoryException
    // E_OUTOFMEMORY; CFileException the Win32 error behind it as HRESULT_FROM_WIN32 (its OS
    // error when known, otherwise the error its cause stands for); anything else E_UNEXPECTED.
    static HRESULT Process(const CException* e);

    HRESULT m_sc = S_OK;
};

[[noreturn]] void AfxThrowOleException(HRESULT sc);
