// COleControl's interfaces: the interface map and the methods of each interface, which
// forward to the control's members.
#include "afx/OleControl.h"

#include "com/ComPtr.h"
#include "com/SimpleObject.h"
#include "com/TaskMem.h"
#include "win32/CallBoundary.h"
#include "win32/CodePage.h"

#include <cstring>

namespace {

const char kPropertiesVerbText[] = "&Properties...";

LPOLESTR TaskMemString(const std::string& ansi) {
    std::u16string wide = platform::AnsiToWide(ansi);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (out) {
        std::memcpy(out, wide.data(), wide.size() * sizeof(OLECHAR));
        out[wide.size()] = 0;
    }
    return out;
}

// The text of a string resource of the current module, or the framework's own text for the
// Properties verb.
std::string VerbName(UINT nameId) {
    CString text;
    if (text.LoadString(nameId) && text.GetLength() > 0)
        return static_cast<LPCTSTR>(text);
    return nameId == AFX_IDS_VERB_PROPERTIES ? kPropertiesVerbText : std::string();
}

// IEnumOLEVERB over a copy of the control's verbs.
class VerbEnumerator final : public platform::SimpleObject<IEnumOLEVERB, IID_IEnumOLEVERB> {
public:
    struct Verb {
        LONG number;
        std::string name;
    };
    explicit VerbEnumerator(std::vector<Verb> verbs, size_t next = 0)
        : m_verbs(std::move(verbs)), m_next(next) {}
    virtual ~VerbEnumerator() = default;

    STDMETHODIMP Next(ULONG celt, LPOLEVERB rgelt, ULONG* fetched) override {
        if (!rgelt || (celt > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        for (; n < celt && m_next < m_verbs.size(); ++n, ++m_next) {
            rgelt[n].lVerb = m_verbs[m_next].number;
            rgelt[n].lpszVerbName = TaskMemString(m_verbs[m_next].name);
            rgelt[n].fuFlags = 0; // MF_STRING | MF_ENABLED
            rgelt[n].grfAttribs = OLEVERBATTRIB_ONCONTAINERMENU;
        }
        if (fetched)
            *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override {
        size_t left = m_verbs.size() - m_next;
        m_next += celt < left ? celt : left;
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumOLEVERB** out) override {
        if (!out)
            return E_POINTER;
        *out = new (std::nothrow) VerbEnumerator(m_verbs, m_next);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<Verb> m_verbs;
    size_t m_next;
};

// IEnumConnectionPoints over no points: the framework's controls fire no events.
class EmptyConnectionPoints final
    : public platform::SimpleObject<IEnumConnectionPoints, IID_IEnumConnectionPoints> {
public:
    virtual ~EmptyConnectionPoints() = default;
    STDMETHODIMP Next(ULONG celt, IConnectionPoint** points, ULONG* fetched) override {
        if (!points || (celt > 1 && !fetched))
            return E_POINTER;
        if (fetched)
            *fetched = 0;
        return celt == 0 ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override { return celt == 0 ? S_OK : S_FALSE; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP Clone(IEnumConnectionPoints** out) override {
        if (!out)
            return E_POINTER;
        *out = new (std::nothrow) EmptyConnectionPoints;
        return *out ? S_OK : E_OUTOFMEMORY;
    }
};

} // namespace

BEGIN_INTERFACE_MAP(COleControl, CWnd)
INTERFACE_PART(COleControl, IID_IDispatch, Dispatch)
INTERFACE_PART(COleControl, IID_IOleObject, OleObject)
INTERFACE_PART(COleControl, IID_IOleInPlaceObject, OleInPlaceObject)
INTERFACE_PART(COleControl, IID_IOleWindow, OleInPlaceObject)
INTERFACE_PART(COleControl, IID_IOleInPlaceActiveObject, OleInPlaceActiveObject)
INTERFACE_PART(COleControl, IID_IOleControl, OleControl)
INTERFACE_PART(COleControl, IID_IViewObject, ViewObject)
INTERFACE_PART(COleControl, IID_IViewObject2, ViewObject)
INTERFACE_PART(COleControl, IID_IPersist, PersistStreamInit)
INTERFACE_PART(COleControl, IID_IPersistStream, PersistStreamInit)
INTERFACE_PART(COleControl, IID_IPersistStreamInit, PersistStreamInit)
INTERFACE_PART(COleControl, IID_IPersistPropertyBag, PersistPropertyBag)
INTERFACE_PART(COleControl, IID_ISpecifyPropertyPages, SpecifyPropertyPages)
INTERFACE_PART(COleControl, IID_IProvideClassInfo, ProvideClassInfo)
INTERFACE_PART(COleControl, IID_IProvideClassInfo2, ProvideClassInfo)
INTERFACE_PART(COleControl, IID_IConnectionPointContainer, ConnPtContainer)
END_INTERFACE_MAP()

// IDispatch.

STDMETHODIMP COleControl::XDispatch::GetTypeInfoCount(UINT* pctinfo) {
    METHOD_PROLOGUE_EX(COleControl, Dispatch)
    return platform::ComCallBoundary("IDispatch::GetTypeInfoCount", [&]() -> HRESULT {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = pThis->GetTypeInfoCount();
        return S_OK;
    });
}

STDMETHODIMP COleControl::XDispatch::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    METHOD_PROLOGUE_EX(COleControl, Dispatch)
    return platform::ComCallBoundary("IDispatch::GetTypeInfo", [&]() -> HRESULT {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        return pThis->GetTypeInfoOfPrimary(lcid, ppTInfo);
    });
}

STDMETHODIMP COleControl::XDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                   LCID, DISPID* rgDispId) {
    METHOD_PROLOGUE_EX(COleControl, Dispatch)
    return platform::ComCallBoundary("IDispatch::GetIDsOfNames", [&]() -> HRESULT {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        if (!rgszNames || !rgDispId)
            return E_POINTER;
        if (cNames == 0)
            return E_INVALIDARG;
        for (UINT i = 0; i < cNames; ++i)
            rgDispId[i] = DISPID_UNKNOWN;
        std::string name = platform::WideToAnsi(rgszNames[0] ? rgszNames[0] : u"");
        rgDispId[0] = platform::afx::FindDispID(pThis->GetDispatchMap(), name.c_str());
        // Members take no named arguments: any parameter name is unknown.
        return rgDispId[0] == DISPID_UNKNOWN || cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    });
}

STDMETHODIMP COleControl::XDispatch::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                            DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                            EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    METHOD_PROLOGUE_EX(COleControl, Dispatch)
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    // The caller's reference may be the last one a member drops (a page callback releasing
    // the control); keep the object alive for the call.
    pThis->ExternalAddRef();
    HRESULT hr = platform::ComCallBoundary("IDispatch::Invoke", [&] {
        return platform::afx::InvokeFromMap(pThis->GetDispatchMap(), pThis, dispIdMember, wFlags,
                                            pDispParams, pVarResult, pExcepInfo, puArgErr);
    });
    pThis->ExternalRelease();
    return hr;
}

// IOleObject.

STDMETHODIMP COleControl::XOleObject::SetClientSite(IOleClientSite* pClientSite) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    return platform::ComCallBoundary("IOleObject::SetClientSite", [&]() -> HRESULT {
        // The old site is released after the new one is in place.
        auto old = platform::ComPtr<IOleClientSite>::Adopt(pThis->m_pClientSite);
        pThis->m_pClientSite = platform::ComPtr<IOleClientSite>(pClientSite).Detach();
        old.Reset();
        pThis->OnSetClientSite();
        return S_OK;
    });
}

STDMETHODIMP COleControl::XOleObject::GetClientSite(IOleClientSite** ppClientSite) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    if (!ppClientSite)
        return E_POINTER;
    *ppClientSite = pThis->m_pClientSite;
    if (*ppClientSite)
        (*ppClientSite)->AddRef();
    return S_OK;
}

STDMETHODIMP COleControl::XOleObject::SetHostNames(LPCOLESTR, LPCOLESTR) {
    return S_OK;
}

STDMETHODIMP COleControl::XOleObject::Close(DWORD dwSaveOption) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    return platform::ComCallBoundary("IOleObject::Close", [&]() -> HRESULT {
        if (dwSaveOption == OLECLOSE_SAVEIFDIRTY && pThis->m_bModified && pThis->m_pClientSite)
            pThis->m_pClientSite->SaveObject();
        return pThis->InPlaceDeactivate();
    });
}

STDMETHODIMP COleControl::XOleObject::SetMoniker(DWORD, IMoniker*) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::XOleObject::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
    if (ppmk)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::XOleObject::InitFromData(IDataObject*, BOOL, DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::XOleObject::GetClipboardData(DWORD, IDataObject** ppDataObject) {
    if (ppDataObject)
        *ppDataObject = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::XOleObject::DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite,
                                             LONG, HWND hwndParent, LPCRECT lprcPosRect) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    return platform::ComCallBoundary("IOleObject::DoVerb", [&]() -> HRESULT {
        pThis->ExternalAddRef();
        HRESULT hr = S_OK;
        bool handled = false;
        for (const VerbEntry& verb : pThis->GetVerbs()) {
            if (verb.verb == iVerb) {
                handled = true;
                hr = (pThis->*(verb.pfn))(lpmsg, hwndParent, lprcPosRect) ? S_OK : E_FAIL;
                break;
            }
        }
        if (!handled) {
            switch (iVerb) {
            case OLEIVERB_PROPERTIES:
                hr = pThis->OnProperties(lpmsg, hwndParent, lprcPosRect) ? S_OK : E_FAIL;
                break;
            case OLEIVERB_PRIMARY:
            case OLEIVERB_SHOW:
            case OLEIVERB_OPEN:
            case OLEIVERB_INPLACEACTIVATE:
            case OLEIVERB_UIACTIVATE:
                hr = pThis->InPlaceActivate(iVerb, pActiveSite, hwndParent, lprcPosRect);
                break;
            case OLEIVERB_HIDE:
                if (pThis->m_hWnd)
                    ::ShowWindow(pThis->m_hWnd, SW_HIDE);
                break;
            case OLEIVERB_DISCARDUNDOSTATE:
                break;
            default:
                // An unknown positive verb runs as the primary one.
                if (iVerb > 0) {
                    hr = pThis->InPlaceActivate(OLEIVERB_PRIMARY, pActiveSite, hwndParent,
                                                lprcPosRect);
                    if (SUCCEEDED(hr))
                        hr = OLEOBJ_S_INVALIDVERB;
                } else {
                    hr = E_NOTIMPL;
                }
                break;
            }
        }
        pThis->ExternalRelease();
        return hr;
    });
}

STDMETHODIMP COleControl::XOleObject::EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    return platform::ComCallBoundary("IOleObject::EnumVerbs", [&]() -> HRESULT {
        if (!ppEnumOleVerb)
            return E_POINTER;
        *ppEnumOleVerb = nullptr;
        std::vector<VerbEnumerator::Verb> verbs;
        for (const VerbEntry& verb : pThis->GetVerbs())
            verbs.push_back({verb.verb, VerbName(verb.nameId)});
        if (verbs.empty())
            return OLE_S_USEREG;
        *ppEnumOleVerb = new (std::nothrow) VerbEnumerator(std::move(verbs));
        return *ppEnumOleVerb ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP COleControl::XOleObject::Update() {
    return S_OK;
}
STDMETHODIMP COleControl::XOleObject::IsUpToDate() {
    return S_OK;
}

STDMETHODIMP COleControl::XOleObject::GetUserClassID(CLSID* pClsid) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    return platform::ComCallBoundary("IOleObject::GetUserClassID", [&]() -> HRESULT {
        if (!pClsid)
            return E_POINTER;
        return pThis->GetClassID(pClsid);
    });
}

STDMETHODIMP COleControl::XOleObject::GetUserType(DWORD, LPOLESTR* pszUserType) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    return platform::ComCallBoundary("IOleObject::GetUserType", [&]() -> HRESULT {
        if (!pszUserType)
            return E_POINTER;
        *pszUserType = nullptr;
        CString name;
        UINT id = pThis->GetUserTypeNameID();
        if (!id || !name.LoadString(id))
            return OLE_S_USEREG;
        *pszUserType = TaskMemString(static_cast<LPCTSTR>(name));
        return *pszUserType ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP COleControl::XOleObject::SetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    if (dwDrawAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!psizel)
        return E_POINTER;
    if (psizel->cx < 0 || psizel->cy < 0)
        return E_INVALIDARG;
    pThis->m_cxExtent = psizel->cx;
    pThis->m_cyExtent = psizel->cy;
    pThis->m_bModified = TRUE;
    return S_OK;
}

STDMETHODIMP COleControl::XOleObject::GetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    if (dwDrawAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!psizel)
        return E_POINTER;
    psizel->cx = pThis->m_cxExtent;
    psizel->cy = pThis->m_cyExtent;
    return S_OK;
}

// View change notifications are not offered.
STDMETHODIMP COleControl::XOleObject::Advise(IAdviseSink*, DWORD* pdwConnection) {
    if (pdwConnection)
        *pdwConnection = 0;
    return E_NOTIMPL;
}
STDMETHODIMP COleControl::XOleObject::Unadvise(DWORD) {
    return OLE_E_NOCONNECTION;
}
STDMETHODIMP COleControl::XOleObject::EnumAdvise(IEnumSTATDATA** ppenumAdvise) {
    if (ppenumAdvise)
        *ppenumAdvise = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::XOleObject::GetMiscStatus(DWORD, DWORD* pdwStatus) {
    METHOD_PROLOGUE_EX(COleControl, OleObject)
    return platform::ComCallBoundary("IOleObject::GetMiscStatus", [&]() -> HRESULT {
        if (!pdwStatus)
            return E_POINTER;
        *pdwStatus = pThis->GetMiscStatus();
        return S_OK;
    });
}

STDMETHODIMP COleControl::XOleObject::SetColorScheme(LOGPALETTE*) {
    return E_NOTIMPL;
}

// IOleInPlaceObject.

STDMETHODIMP COleControl::XOleInPlaceObject::GetWindow(HWND* phwnd) {
    METHOD_PROLOGUE_EX(COleControl, OleInPlaceObject)
    if (!phwnd)
        return E_POINTER;
    *phwnd = pThis->m_hWnd;
    return pThis->m_hWnd ? S_OK : E_FAIL;
}

STDMETHODIMP COleControl::XOleInPlaceObject::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::XOleInPlaceObject::InPlaceDeactivate() {
    METHOD_PROLOGUE_EX(COleControl, OleInPlaceObject)
    return platform::ComCallBoundary("IOleInPlaceObject::InPlaceDeactivate",
                                     [&]() -> HRESULT { return pThis->InPlaceDeactivate(); });
}

STDMETHODIMP COleControl::XOleInPlaceObject::UIDeactivate() {
    METHOD_PROLOGUE_EX(COleControl, OleInPlaceObject)
    if (!pThis->m_bUIActive)
        return S_OK;
    pThis->m_bUIActive = FALSE;
    if (pThis->m_pInPlaceFrame)
        pThis->m_pInPlaceFrame->SetActiveObject(nullptr, nullptr);
    if (pThis->m_pInPlaceDoc)
        pThis->m_pInPlaceDoc->SetActiveObject(nullptr, nullptr);
    if (pThis->m_pInPlaceSite)
        pThis->m_pInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP COleControl::XOleInPlaceObject::SetObjectRects(LPCRECT lprcPosRect, LPCRECT) {
    METHOD_PROLOGUE_EX(COleControl, OleInPlaceObject)
    if (!lprcPosRect)
        return E_POINTER;
    pThis->m_rcPos = *lprcPosRect;
    if (pThis->m_hWnd)
        ::MoveWindow(pThis->m_hWnd, lprcPosRect->left, lprcPosRect->top,
                     lprcPosRect->right - lprcPosRect->left, lprcPosRect->bottom - lprcPosRect->top,
                     TRUE);
    return S_OK;
}

STDMETHODIMP COleControl::XOleInPlaceObject::ReactivateAndUndo() {
    return INPLACE_E_NOTUNDOABLE;
}

// IOleInPlaceActiveObject.

STDMETHODIMP COleControl::XOleInPlaceActiveObject::GetWindow(HWND* phwnd) {
    METHOD_PROLOGUE_EX(COleControl, OleInPlaceActiveObject)
    return pThis->m_xOleInPlaceObject.GetWindow(phwnd);
}
STDMETHODIMP COleControl::XOleInPlaceActiveObject::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}
// The control has no accelerators: every message is the container's.
STDMETHODIMP COleControl::XOleInPlaceActiveObject::TranslateAccelerator(LPMSG) {
    return S_FALSE;
}
STDMETHODIMP COleControl::XOleInPlaceActiveObject::OnFrameWindowActivate(BOOL) {
    return S_OK;
}
STDMETHODIMP COleControl::XOleInPlaceActiveObject::OnDocWindowActivate(BOOL) {
    return S_OK;
}
STDMETHODIMP COleControl::XOleInPlaceActiveObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*,
                                                                BOOL) {
    return S_OK;
}
STDMETHODIMP COleControl::XOleInPlaceActiveObject::EnableModeless(BOOL) {
    return S_OK;
}

// IOleControl.

STDMETHODIMP COleControl::XOleControl::GetControlInfo(CONTROLINFO* pCI) {
    if (!pCI)
        return E_POINTER;
    if (pCI->cb < sizeof(CONTROLINFO))
        return E_INVALIDARG;
    pCI->hAccel = nullptr;
    pCI->cAccel = 0;
    pCI->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP COleControl::XOleControl::OnMnemonic(MSG*) {
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::XOleControl::OnAmbientPropertyChange(LONG dispID) {
    METHOD_PROLOGUE_EX(COleControl, OleControl)
    return platform::ComCallBoundary("IOleControl::OnAmbientPropertyChange", [&]() -> HRESULT {
        pThis->OnAmbientPropertyChange(dispID);
        return S_OK;
    });
}

STDMETHODIMP COleControl::XOleControl::FreezeEvents(BOOL bFreeze) {
    METHOD_PROLOGUE_EX(COleControl, OleControl)
    return platform::ComCallBoundary("IOleControl::FreezeEvents", [&]() -> HRESULT {
        if (bFreeze) {
            if (pThis->m_nFreezeEvents++ == 0)
                pThis->OnFreezeEvents(TRUE);
        } else if (pThis->m_nFreezeEvents > 0 && --pThis->m_nFreezeEvents == 0) {
            pThis->OnFreezeEvents(FALSE);
        }
        return S_OK;
    });
}

// IViewObject2.

STDMETHODIMP COleControl::XViewObject::Draw(DWORD dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC,
                                            HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL,
                                            ViewObjectContinueFn, ULONG_PTR) {
    METHOD_PROLOGUE_EX(COleControl, ViewObject)
    return platform::ComCallBoundary("IViewObject::Draw", [&]() -> HRESULT {
        if (dwDrawAspect != DVASPECT_CONTENT)
            return DV_E_DVASPECT;
        if (!hdcDraw)
            return E_INVALIDARG;
        CRect bounds;
        if (lprcBounds)
            bounds.SetRect(lprcBounds->left, lprcBounds->top, lprcBounds->right,
                           lprcBounds->bottom);
        else if (pThis->m_hWnd)
            ::GetClientRect(pThis->m_hWnd, &bounds);
        else
            return E_INVALIDARG;
        CDC dc(hdcDraw);
        pThis->OnDraw(&dc, bounds, bounds);
        return S_OK;
    });
}

STDMETHODIMP COleControl::XViewObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                                   LOGPALETTE** ppColorSet) {
    if (ppColorSet)
        *ppColorSet = nullptr;
    return S_FALSE;
}
STDMETHODIMP COleControl::XViewObject::Freeze(DWORD, LONG, void*, DWORD* pdwFreeze) {
    if (pdwFreeze)
        *pdwFreeze = 0;
    return E_NOTIMPL;
}
STDMETHODIMP COleControl::XViewObject::Unfreeze(DWORD) {
    return E_NOTIMPL;
}
STDMETHODIMP COleControl::XViewObject::SetAdvise(DWORD, DWORD, IAdviseSink*) {
    return E_NOTIMPL;
}
STDMETHODIMP COleControl::XViewObject::GetAdvise(DWORD* pAspects, DWORD* pAdvf,
                                                 IAdviseSink** ppAdvSink) {
    if (pAspects)
        *pAspects = 0;
    if (pAdvf)
        *pAdvf = 0;
    if (ppAdvSink)
        *ppAdvSink = nullptr;
    return S_OK;
}

STDMETHODIMP COleControl::XViewObject::GetExtent(DWORD dwDrawAspect, LONG, DVTARGETDEVICE*,
                                                 LPSIZEL lpsizel) {
    METHOD_PROLOGUE_EX(COleControl, ViewObject)
    return pThis->m_xOleObject.GetExtent(dwDrawAspect, lpsizel);
}

// IPersistStreamInit.

STDMETHODIMP COleControl::XPersistStreamInit::GetClassID(CLSID* pClassID) {
    METHOD_PROLOGUE_EX(COleControl, PersistStreamInit)
    return platform::ComCallBoundary("IPersistStreamInit::GetClassID", [&]() -> HRESULT {
        if (!pClassID)
            return E_POINTER;
        return pThis->GetClassID(pClassID);
    });
}

STDMETHODIMP COleControl::XPersistStreamInit::IsDirty() {
    METHOD_PROLOGUE_EX(COleControl, PersistStreamInit)
    return pThis->m_bModified ? S_OK : S_FALSE;
}

STDMETHODIMP COleControl::XPersistStreamInit::Load(LPSTREAM pStm) {
    METHOD_PROLOGUE_EX(COleControl, PersistStreamInit)
    return platform::ComCallBoundary("IPersistStreamInit::Load", [&]() -> HRESULT {
        if (!pStm)
            return E_POINTER;
        auto px = platform::afx::MakeStreamPropExchange(pStm, TRUE);
        return pThis->LoadFrom(px.get());
    });
}

STDMETHODIMP COleControl::XPersistStreamInit::Save(LPSTREAM pStm, BOOL fClearDirty) {
    METHOD_PROLOGUE_EX(COleControl, PersistStreamInit)
    return platform::ComCallBoundary("IPersistStreamInit::Save", [&]() -> HRESULT {
        if (!pStm)
            return E_POINTER;
        auto px = platform::afx::MakeStreamPropExchange(pStm, FALSE);
        return pThis->SaveTo(px.get(), fClearDirty);
    });
}

STDMETHODIMP COleControl::XPersistStreamInit::GetSizeMax(ULARGE_INTEGER* pCbSize) {
    METHOD_PROLOGUE_EX(COleControl, PersistStreamInit)
    return platform::ComCallBoundary("IPersistStreamInit::GetSizeMax", [&]() -> HRESULT {
        if (!pCbSize)
            return E_POINTER;
        // The size of what Save would write now.
        platform::ComPtr<IStream> probe;
        HRESULT hr = platform::CreateMemoryStream(nullptr, 0, probe.Put());
        if (FAILED(hr))
            return hr;
        BOOL modified = pThis->m_bModified;
        {
            auto px = platform::afx::MakeStreamPropExchange(probe.Get(), FALSE);
            hr = pThis->SaveTo(px.get(), FALSE);
        }
        pThis->m_bModified = modified;
        STATSTG stat{};
        if (SUCCEEDED(hr))
            hr = probe->Stat(&stat, STATFLAG_NONAME);
        if (SUCCEEDED(hr))
            pCbSize->QuadPart = stat.cbSize.QuadPart;
        return hr;
    });
}

STDMETHODIMP COleControl::XPersistStreamInit::InitNew() {
    METHOD_PROLOGUE_EX(COleControl, PersistStreamInit)
    return platform::ComCallBoundary("IPersistStreamInit::InitNew", [&]() -> HRESULT {
        pThis->OnResetState();
        pThis->m_bModified = FALSE;
        return S_OK;
    });
}

// IPersistPropertyBag.

STDMETHODIMP COleControl::XPersistPropertyBag::GetClassID(CLSID* pClassID) {
    METHOD_PROLOGUE_EX(COleControl, PersistPropertyBag)
    return pThis->m_xPersistStreamInit.GetClassID(pClassID);
}

STDMETHODIMP COleControl::XPersistPropertyBag::InitNew() {
    METHOD_PROLOGUE_EX(COleControl, PersistPropertyBag)
    return pThis->m_xPersistStreamInit.InitNew();
}

STDMETHODIMP COleControl::XPersistPropertyBag::Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) {
    METHOD_PROLOGUE_EX(COleControl, PersistPropertyBag)
    return platform::ComCallBoundary("IPersistPropertyBag::Load", [&]() -> HRESULT {
        if (!pPropBag)
            return E_POINTER;
        auto px = platform::afx::MakeBagPropExchange(pPropBag, pErrorLog, TRUE);
        // Missing properties take their defaults: a bag that lacks some still loads.
        pThis->LoadFrom(px.get());
        return S_OK;
    });
}

// Every property is written, so fSaveAllProperties changes nothing.
STDMETHODIMP COleControl::XPersistPropertyBag::Save(IPropertyBag* pPropBag, BOOL fClearDirty,
                                                    BOOL) {
    METHOD_PROLOGUE_EX(COleControl, PersistPropertyBag)
    return platform::ComCallBoundary("IPersistPropertyBag::Save", [&]() -> HRESULT {
        if (!pPropBag)
            return E_POINTER;
        auto px = platform::afx::MakeBagPropExchange(pPropBag, nullptr, FALSE);
        return pThis->SaveTo(px.get(), fClearDirty);
    });
}

// ISpecifyPropertyPages.

STDMETHODIMP COleControl::XSpecifyPropertyPages::GetPages(CAUUID* pPages) {
    METHOD_PROLOGUE_EX(COleControl, SpecifyPropertyPages)
    return platform::ComCallBoundary("ISpecifyPropertyPages::GetPages", [&]() -> HRESULT {
        if (!pPages)
            return E_POINTER;
        pPages->cElems = 0;
        pPages->pElems = nullptr;
        ULONG count = 0;
        LPCLSID ids = pThis->GetPropPageIDs(count);
        if (!count)
            return S_OK;
        auto* copy = static_cast<GUID*>(CoTaskMemAlloc(count * sizeof(GUID)));
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, ids, count * sizeof(GUID));
        pPages->cElems = count;
        pPages->pElems = copy;
        return S_OK;
    });
}

// IProvideClassInfo2.

STDMETHODIMP COleControl::XProvideClassInfo::GetClassInfo(ITypeInfo** ppTI) {
    METHOD_PROLOGUE_EX(COleControl, ProvideClassInfo)
    return platform::ComCallBoundary("IProvideClassInfo::GetClassInfo", [&]() -> HRESULT {
        if (!ppTI)
            return E_POINTER;
        *ppTI = nullptr;
        CLSID clsid;
        HRESULT hr = pThis->GetClassID(&clsid);
        if (FAILED(hr))
            return hr;
        platform::ComPtr<ITypeLib> lib;
        hr = pThis->GetTypeLib(LOCALE_USER_DEFAULT, lib.Put());
        if (FAILED(hr))
            return hr;
        return lib->GetTypeInfoOfGuid(clsid, ppTI);
    });
}

STDMETHODIMP COleControl::XProvideClassInfo::GetGUID(DWORD dwGuidKind, GUID* pGUID) {
    METHOD_PROLOGUE_EX(COleControl, ProvideClassInfo)
    if (!pGUID)
        return E_POINTER;
    if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || !pThis->m_piidEvents) {
        *pGUID = GUID_NULL;
        return E_INVALIDARG;
    }
    *pGUID = *pThis->m_piidEvents;
    return S_OK;
}

// IConnectionPointContainer: no connection points (the controls fire no events).

STDMETHODIMP COleControl::XConnPtContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    return platform::ComCallBoundary("IConnectionPointContainer::EnumConnectionPoints",
                                     [&]() -> HRESULT {
                                         if (!ppEnum)
                                             return E_POINTER;
                                         *ppEnum = new (std::nothrow) EmptyConnectionPoints;
                                         return *ppEnum ? S_OK : E_OUTOFMEMORY;
                                     });
}

STDMETHODIMP COleControl::XConnPtContainer::FindConnectionPoint(REFIID, IConnectionPoint** ppCP) {
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    return CONNECT_E_NOCONNECTION;
}
