// CSonavelPropPage: the control's one property page, "General", on dialog 200. The control has
// no properties to edit: the page shows one line of text and exchanges nothing. Created by its
// class factory; used on the thread of the property frame that shows it.
#pragma once

#include "afx/OlePropertyPage.h"

class CSonavelPropPage : public COlePropertyPage {
    DECLARE_DYNCREATE(CSonavelPropPage)
public:
    CSonavelPropPage();

    // The page's class identifier; S_OK.
    HRESULT GetClassID(LPCLSID pclsid);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
