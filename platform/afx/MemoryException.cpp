/*
 * Throws CMemoryException by pointer and supplies its fixed message text, copied into the caller's
 * buffer.
 */
#include "afx/MemoryException.h"

IMPLEMENT_DYNAMIC(CMemoryException, CException)

BOOL CMemoryException::GetErrorMessage(LPTSTR error, UINT maxLength, UINT* helpContext) {
    return platform::CopyErrorMessage("Out of memory.", error, maxLength, helpContext);
}

void AfxThrowMemoryException() {
    throw new CMemoryException;
}
