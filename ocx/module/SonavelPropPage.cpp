/*
 * Gives COlePropertyPage its dialog and caption and reports the page's class identifier.
 */
#include "SonavelPropPage.h"

#include "control/SonavelIds.h"
#include "resources/resource.h"

IMPLEMENT_DYNCREATE(CSonavelPropPage, COlePropertyPage)

CSonavelPropPage::CSonavelPropPage() : COlePropertyPage(IDD_PROPPAGE, IDS_PROPPAGE_CAPTION) {}

HRESULT CSonavelPropPage::GetClassID(LPCLSID pclsid) {
    if (!pclsid)
        return E_POINTER;
    *pclsid = CLSID_SonavelPropPage;
    return S_OK;
}

void CSonavelPropPage::DoDataExchange(CDataExchange* pDX) {
    // Must stay after any DDP_ call added here, because it completes the transfers those calls
    // queue.
    DDP_PostProcessing(pDX);
}
