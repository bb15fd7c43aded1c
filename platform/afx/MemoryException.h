// CMemoryException: memory was exhausted where the framework cannot return an error.
#pragma once

#include "afx/Exception.h"

class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CMemoryException() = default;
    BOOL GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext = nullptr) override;
};

[[noreturn]] void AfxThrowMemoryException();
