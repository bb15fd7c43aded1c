/*
 * Creates the property page from its runtime class and enters or removes that class in the
 * registry.
 */
#include "SonavelPropPageFactory.h"

#include "SonavelPropPage.h"
#include "afx/Registration.h"
#include "control/SonavelIds.h"
#include "resources/resource.h"

CSonavelPropPageFactory::CSonavelPropPageFactory()
    : COleObjectFactoryEx(CLSID_SonavelPropPage, RUNTIME_CLASS(CSonavelPropPage), FALSE,
                          SONAVEL_PROPPAGE_PROGID) {}

CSonavelPropPageFactory::~CSonavelPropPageFactory() = default;

BOOL CSonavelPropPageFactory::UpdateRegistry(BOOL bRegister) {
    if (bRegister)
        return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid, IDS_PROPPAGE_NAME);
    // The ProgID is null because registration above passes none, so there is none to remove.
    return AfxOleUnregisterClass(m_clsid, nullptr);
}
