// CException: the root of the framework's exceptions. They are thrown by pointer
// (`throw new CFileException(...)`) and whoever catches one ends it with Delete(), which frees
// an exception made with new and leaves alone one that lives elsewhere.
#pragma once

#include "afx/Object.h"

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    // autoDelete: the object was made with new and Delete() frees it.
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    ~CException() override = default;

    void Delete();

    // A readable description in the ANSI code page; false when the exception has none.
    // The text is truncated to maxLength - 1 characters and always terminated.
    virtual BOOL GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext = nullptr);
    // Shows the description (or a generic text) in a message box; returns the box's answer.
    virtual int ReportError(UINT type = 0 /* MB_OK */, UINT messageId = 0);

    BOOL m_bAutoDelete;
};

namespace platform {
// Copies an exception's message into a caller's buffer (truncated, terminated) for
// GetErrorMessage; false when there is no buffer.
BOOL CopyErrorMessage(const char* message, LPTSTR error, UINT maxLength, UINT* helpContext);
} // namespace platform
