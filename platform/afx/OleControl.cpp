// COleControl: construction, maps, overridables and persistence. Its window is in
// OleControlWindow.cpp, its interfaces in OleControlInterfaces.cpp.
#include "afx/OleControl.h"

#include "com/ComPtr.h"
#include "com/ReleaseAndClear.h"

IMPLEMENT_DYNAMIC(COleControl, CWnd)

namespace {

// HIMETRIC (0.01 mm) per pixel at 96 pixels per inch.
LONG PixelsToHimetric(int pixels) {
    return static_cast<LONG>((pixels * 2540L + 48) / 96);
}
int HimetricToPixels(LONG himetric) {
    return static_cast<int>((himetric * 96L + 1270) / 2540);
}

} // namespace

using platform::ReleaseAndClear;

// ---------------------------------------------------------------------------------------------
// Construction, maps and overridables.

COleControl::COleControl()
    : m_cxExtent(PixelsToHimetric(100)), m_cyExtent(PixelsToHimetric(50)), m_rcPos(0, 0, 100, 50) {}

COleControl::~COleControl() {
    if (m_hWnd) {
        HWND hWnd = m_hWnd;
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
        m_hWnd = nullptr;
        ::DestroyWindow(hWnd);
    }
    ReleaseAndClear(m_pInPlaceFrame);
    ReleaseAndClear(m_pInPlaceDoc);
    ReleaseAndClear(m_pInPlaceSite);
    ReleaseAndClear(m_pClientSite);
    if (m_pTypeLibCacheLocked)
        m_pTypeLibCacheLocked->Unlock();
}

void COleControl::OnFinalRelease() {
    // Leave in-place activity while the derived object still exists: its window's last
    // messages still reach its message map.
    InPlaceDeactivate();
    CWnd::OnFinalRelease();
}

void COleControl::InitializeIIDs(const IID* piidPrimary, const IID* piidEvents) {
    m_piidPrimary = piidPrimary;
    m_piidEvents = piidEvents;
}

const AFX_MSGMAP* COleControl::GetThisMessageMap() {
    typedef COleControl ThisClass;
    static const AFX_MSGMAP_ENTRY entries[] = {
        ON_MESSAGE(WM_PAINT, OnPaintMessage){0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}
const AFX_MSGMAP* COleControl::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_DISPMAP* COleControl::GetThisDispatchMap() {
    static const AFX_DISPMAP_ENTRY entries[] = {{nullptr, 0, nullptr, 0, nullptr}};
    static const AFX_DISPMAP map = {nullptr, entries};
    return &map;
}
const AFX_DISPMAP* COleControl::GetDispatchMap() const {
    return GetThisDispatchMap();
}

const AFX_EVENTMAP* COleControl::GetThisEventMap() {
    static const AFX_EVENTMAP_ENTRY entries[] = {{nullptr, 0}};
    static const AFX_EVENTMAP map = {nullptr, entries};
    return &map;
}
const AFX_EVENTMAP* COleControl::GetEventMap() const {
    return GetThisEventMap();
}

void COleControl::OnDraw(CDC*, const CRect&, const CRect&) {}

void COleControl::DoPropExchange(CPropExchange* pPX) {
    ExchangeExtent(pPX);
    ExchangeStockProps(pPX);
}

void COleControl::OnResetState() {
    // A loading exchange over an empty bag: every property takes its default.
    platform::ComPtr<IPropertyBag> empty;
    if (FAILED(platform::CreateMemoryPropertyBag(empty.Put())))
        return;
    auto px = platform::afx::MakeBagPropExchange(empty.Get(), nullptr, TRUE);
    DoPropExchange(px.get());
}

UINT COleControl::GetUserTypeNameID() {
    return 0;
}
DWORD COleControl::GetMiscStatus() {
    return 0;
}

LPCLSID COleControl::GetPropPageIDs(ULONG& cPropPages) {
    cPropPages = 0;
    return nullptr;
}

UINT COleControl::GetTypeInfoCount() {
    return 0;
}
HRESULT COleControl::GetTypeLib(LCID, LPTYPELIB* ppTypeLib) {
    if (ppTypeLib)
        *ppTypeLib = nullptr;
    return E_NOTIMPL;
}
CTypeLibCache* COleControl::GetTypeLibCache() {
    return nullptr;
}

BOOL COleControl::ExchangeVersion(CPropExchange* pPX, DWORD dwVersionDefault, BOOL bConvert) {
    DWORD loaded = m_dwVersionLoaded ? m_dwVersionLoaded : dwVersionDefault;
    BOOL ok = pPX->ExchangeVersion(loaded, dwVersionDefault, bConvert);
    if (pPX->IsLoading())
        m_dwVersionLoaded = loaded;
    return ok;
}

BOOL COleControl::ExchangeExtent(CPropExchange* pPX) {
    LONG cx = m_cxExtent, cy = m_cyExtent;
    BOOL ok = PX_Long(pPX, "_ExtentX", cx, PixelsToHimetric(100));
    ok = PX_Long(pPX, "_ExtentY", cy, PixelsToHimetric(50)) && ok;
    if (pPX->IsLoading()) {
        m_cxExtent = cx;
        m_cyExtent = cy;
    }
    return ok;
}

void COleControl::ExchangeStockProps(CPropExchange* pPX) {
    // The mask of stock properties the control persists: the framework offers none.
    LONG stock = 0;
    PX_Long(pPX, "_StockProps", stock, 0);
}

void COleControl::InvalidateControl(LPCRECT lpRect) {
    if (m_hWnd)
        InvalidateRect(m_hWnd, lpRect, TRUE);
}

void COleControl::GetControlSize(int* pcx, int* pcy) const {
    if (pcx)
        *pcx = HimetricToPixels(m_cxExtent);
    if (pcy)
        *pcy = HimetricToPixels(m_cyExtent);
}

BOOL COleControl::SetControlSize(int cx, int cy) {
    if (cx < 0 || cy < 0)
        return FALSE;
    m_cxExtent = PixelsToHimetric(cx);
    m_cyExtent = PixelsToHimetric(cy);
    m_bModified = TRUE;
    if (m_hWnd) {
        m_rcPos.right = m_rcPos.left + cx;
        m_rcPos.bottom = m_rcPos.top + cy;
        ::MoveWindow(m_hWnd, m_rcPos.left, m_rcPos.top, cx, cy, TRUE);
    }
    return TRUE;
}

std::vector<COleControl::VerbEntry> COleControl::GetVerbs() const {
    std::vector<VerbEntry> verbs;
    LONG next = 1;
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn || e->pfnVerb; ++e) {
            if (!e->pfnVerb)
                continue;
            LONG number = e->nVerbNameID == AFX_IDS_VERB_PROPERTIES ? OLEIVERB_PROPERTIES : next++;
            verbs.push_back({number, e->nVerbNameID, e->pfnVerb});
        }
    }
    return verbs;
}

LPUNKNOWN COleControl::GetInterfaceHook(const void* iid) {
    const IID& wanted = *static_cast<const IID*>(iid);
    if (m_piidPrimary && wanted == *m_piidPrimary)
        return &m_xDispatch;
    return CWnd::GetInterfaceHook(iid);
}

// ---------------------------------------------------------------------------------------------
// Persistence.

HRESULT COleControl::LoadFrom(CPropExchange* pPX) {
    DoPropExchange(pPX);
    m_bModified = FALSE;
    InvalidateControl();
    return pPX->Succeeded() ? S_OK : E_FAIL;
}

HRESULT COleControl::SaveTo(CPropExchange* pPX, BOOL fClearDirty) {
    DoPropExchange(pPX);
    if (!pPX->Succeeded())
        return STG_E_WRITEFAULT;
    if (fClearDirty)
        m_bModified = FALSE;
    return S_OK;
}

HRESULT COleControl::GetTypeInfoOfPrimary(LCID lcid, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_POINTER;
    *ppTInfo = nullptr;
    if (!m_piidPrimary || GetTypeInfoCount() == 0)
        return DISP_E_BADINDEX;
    CTypeLibCache* cache = GetTypeLibCache();
    if (cache && !m_pTypeLibCacheLocked) {
        cache->Lock();
        m_pTypeLibCacheLocked = cache;
    }
    if (cache && cache->LookupTypeInfo(lcid, *m_piidPrimary, ppTInfo))
        return S_OK;
    platform::ComPtr<ITypeLib> lib;
    if (!cache || !cache->Lookup(lcid, lib.Put())) {
        HRESULT hr = GetTypeLib(lcid, lib.Put());
        if (FAILED(hr))
            return hr;
        if (cache)
            cache->Cache(lcid, lib.Get());
    }
    HRESULT hr = lib->GetTypeInfoOfGuid(*m_piidPrimary, ppTInfo);
    if (SUCCEEDED(hr) && cache)
        cache->CacheTypeInfo(lcid, *m_piidPrimary, *ppTInfo);
    return hr;
}
