// CDataExchange: one pass of a dialog's or property page's data exchange (DoDataExchange):
// either from the members to the controls (m_bSaveAndValidate FALSE) or back, with validation.
#pragma once

#include "win32/Types.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};
