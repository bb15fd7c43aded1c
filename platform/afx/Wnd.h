// CWnd: a framework object attached to a window. This core holds the window handle; the
// window-building parts (message maps, creation) are added by the control classes.
#pragma once

#include "afx/CmdTarget.h"

class CDataExchange;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override = default;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Field exchange between the window's controls and the object's members.
    virtual void DoDataExchange(CDataExchange* dx) { (void)dx; }

    HWND m_hWnd = nullptr;
};
