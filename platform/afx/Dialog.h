// CDialog: a dialog built from a dialog template resource of the current resource module.
// DoModal hands the template's caption and control texts to the UI service, which shows them
// and answers with the button that ended the dialog (headless: the texts go to standard error
// and the answer is IDOK).
#pragma once

#include "afx/Wnd.h"
#include "win32/UiService.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);
    ~CDialog() override = default;

    // Runs the dialog until it ends; returns the code it ended with (IDOK, IDCANCEL, the id
    // of the button pressed), or -1 when the template cannot be loaded or shown.
    virtual INT_PTR DoModal();

    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Ends a running dialog with the given result.
    void EndDialog(int result);

    LPCTSTR m_lpszTemplateName = nullptr; // MAKEINTRESOURCE(id) or a name
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    int m_nModalResult = -1;
};
