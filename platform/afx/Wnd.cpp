/*
 * Defines the run-time class information for CWnd, derived from CCmdTarget.
 */
#include "afx/Wnd.h"

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
