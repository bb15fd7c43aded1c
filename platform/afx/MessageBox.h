// AfxMessageBox: a message box from the current module, through its application's
// DoMessageBox (caption: the application's name) and the UI service; waits until the box is
// answered and returns the button chosen (IDOK for MB_OK).
#pragma once

#include "afx/String.h"
#include "win32/UiService.h"

int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
// The text is string resource `promptId` of the current resource module (empty when missing).
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
