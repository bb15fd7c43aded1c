/*
 * Gives framework exceptions their default disposal, text and message box, plus a helper that
 * copies a message into a caller's buffer.
 */
#include "afx/Exception.h"

#include "afx/MessageBox.h"

IMPLEMENT_DYNAMIC(CException, CObject)

void CException::Delete() {
    if (m_bAutoDelete)
        delete this;
}

// The base class has no text: it empties the buffer and returns FALSE, which sends ReportError on
// to messageId and then to the generic sentence.
BOOL CException::GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext) {
    if (helpContext)
        *helpContext = 0;
    if (error && maxLength > 0)
        *error = '\0';
    return FALSE;
}

int CException::ReportError(UINT type, UINT messageId) {
    char text[512];
    if (GetErrorMessage(text, sizeof text))
        return AfxMessageBox(text, type);
    if (messageId != 0)
        return AfxMessageBox(messageId, type);
    return AfxMessageBox("An unexpected error occurred.", type);
}

namespace platform {
BOOL CopyErrorMessage(const char* message, LPTSTR error, UINT maxLength, UINT* helpContext) {
    if (helpContext)
        *helpContext = 0;
    if (!error || maxLength == 0)
        return FALSE;
    // One place is kept for the terminator: "abcdef" with maxLength 4 becomes "abc".
    UINT i = 0;
    for (; message[i] && i + 1 < maxLength; ++i)
        error[i] = message[i];
    error[i] = '\0';
    return TRUE;
}
} // namespace platform
