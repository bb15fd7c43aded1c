/*
 * Ties the control's class identifier to the runtime class CSonavelCtrl and writes or removes its
 * registry entries. The identifier and ProgID given to the base constructor come back as m_clsid
 * and m_lpszProgID in UpdateRegistry, so creation and registration name the same class.
 */
#include "SonavelCtrlFactory.h"

#include "afx/Registration.h"
#include "control/SonavelCtrl.h"
#include "control/SonavelIds.h"
#include "resources/resource.h"

namespace {

// OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
// OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST, as GetMiscStatus reports it.
constexpr DWORD kMiscStatus = 0x20191;

} // namespace

// FALSE lets one loaded module serve repeated creation requests.
CSonavelCtrlFactory::CSonavelCtrlFactory()
    : COleObjectFactoryEx(CLSID_Sonavel, RUNTIME_CLASS(CSonavelCtrl), FALSE, SONAVEL_CTRL_PROGID) {}

CSonavelCtrlFactory::~CSonavelCtrlFactory() = default;

BOOL CSonavelCtrlFactory::UpdateRegistry(BOOL bRegister) {
    if (bRegister)
        return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID,
                                          IDS_CONTROL_NAME, IDB_TOOLBOX, afxRegApartmentThreading,
                                          kMiscStatus, LIBID_SONAVELLib, SONAVEL_TYPELIB_MAJOR,
                                          SONAVEL_TYPELIB_MINOR);
    return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}
