// COleControl: the base of an ActiveX control. It serves the control's COM interfaces
// (IDispatch from the dispatch map, IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject,
// IOleControl, IViewObject2, IPersistStreamInit, IPersistPropertyBag, ISpecifyPropertyPages,
// IProvideClassInfo2, IConnectionPointContainer), gives the control a window while it is
// in-place active, routes that window's messages through the message map, paints through
// OnDraw, and saves and loads its properties through DoPropExchange.
//
// Threads: a control is an apartment object. Every interface call, the window and its messages
// belong to the thread that in-place activated it (the window is created on that thread by
// DoVerb). Only the reference count may change on other threads.
//
// The window: a child of the in-place site's window (IOleInPlaceSite::GetWindow) at the
// position rectangle the site gives (GetWindowContext). When the client site has no in-place
// site, refuses in-place activation or has no window, the control's window is a child of the
// parent window given to DoVerb, or with none a hidden message-only window, so that the
// control can still receive posted messages.
#pragma once

#include "afx/Dc.h"
#include "afx/DispatchMap.h"
#include "afx/MessageMap.h"
#include "afx/PropExchange.h"
#include "afx/Rect.h"
#include "afx/TypeLibCache.h"
#include "afx/Wnd.h"
#include "hosting/OleCtl.h"
#include "hosting/PropertyBag.h"

#include <vector>

// The framework's string for the Properties verb; a module may carry its own text under this
// id, else the framework's "&Properties..." is used.
#define AFX_IDS_VERB_PROPERTIES 0xF1B0

// An event map entry (a control's events, fired to its connection points).
struct AFX_EVENTMAP_ENTRY {
    const char* lpszName; // null ends the map
    DISPID dispid;
};

struct AFX_EVENTMAP {
    const AFX_EVENTMAP* (*pfnGetBaseMap)();
    const AFX_EVENTMAP_ENTRY* lpEntries;
};

class COleControl : public CWnd {
    DECLARE_DYNAMIC(COleControl)
public:
    // Holds one reference (the creator's); the object deletes itself when the last goes.
    COleControl();
    ~COleControl() override;

    // The identifiers of the primary dispatch interface and of the event interface, which
    // QueryInterface also answers (the first with the dispatch map's IDispatch).
    void InitializeIIDs(const IID* piidPrimary, const IID* piidEvents);

    // Overridables.
    // Paints the control: rcBounds is the control's rectangle in the DC, rcInvalid the part to
    // repaint. The base paints nothing.
    virtual void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid);
    // The base exchanges the framework's own properties: the extent ("_ExtentX", "_ExtentY",
    // HIMETRIC) and the stock property set ("_StockProps", none here).
    virtual void DoPropExchange(CPropExchange* pPX);
    // Sets the properties to their defaults: the base runs DoPropExchange over a loading
    // exchange that finds nothing, so every property takes its default.
    virtual void OnResetState();
    virtual HRESULT GetClassID(LPCLSID pclsid) = 0;
    // String resource of the control's user type name (0: none).
    virtual UINT GetUserTypeNameID();
    virtual DWORD GetMiscStatus();
    // The property pages: a static array of *count class identifiers. The base has none.
    virtual LPCLSID GetPropPageIDs(ULONG& cPropPages);
    // Type information: the base offers none (0, E_NOTIMPL, null).
    virtual UINT GetTypeInfoCount();
    virtual HRESULT GetTypeLib(LCID lcid, LPTYPELIB* ppTypeLib);
    virtual CTypeLibCache* GetTypeLibCache();
    virtual const AFX_EVENTMAP* GetEventMap() const;
    // Called after the client site changed (m_pClientSite is the new one, possibly null).
    virtual void OnSetClientSite() {}
    virtual void OnAmbientPropertyChange(DISPID dispid) { (void)dispid; }
    virtual void OnFreezeEvents(BOOL bFreeze) { (void)bFreeze; }
    // The Properties verb: shows the control's property pages in a property frame.
    virtual BOOL OnProperties(LPMSG lpMsg, HWND hWndParent, LPCRECT lpRect);

    // Exchanges the control's version ("_Version"); on loading the loaded one is kept
    // (GetVersionLoaded).
    BOOL ExchangeVersion(CPropExchange* pPX, DWORD dwVersionDefault, BOOL bConvert = TRUE);
    BOOL ExchangeExtent(CPropExchange* pPX);
    void ExchangeStockProps(CPropExchange* pPX);
    DWORD GetVersionLoaded() const { return m_dwVersionLoaded; }

    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
    BOOL IsModified() const { return m_bModified; }
    // Repaints the window (or the part given) when the control has one.
    void InvalidateControl(LPCRECT lpRect = nullptr);
    BOOL IsInPlaceActive() const { return m_bInPlaceActive; }
    // The extent in pixels (96 per inch).
    void GetControlSize(int* pcx, int* pcy) const;
    BOOL SetControlSize(int cx, int cy);

    // Runs a verb as IOleObject::DoVerb does, with the current client site.
    HRESULT DoVerb(LONG iVerb, LPMSG lpMsg = nullptr, HWND hWndParent = nullptr,
                   LPCRECT lpRect = nullptr);
    // Leaves in-place activity: the window is destroyed and the site told.
    HRESULT InPlaceDeactivate();

    // The client site given by the container (counted reference), or null.
    LPOLECLIENTSITE m_pClientSite = nullptr;

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_DISPMAP* GetThisDispatchMap();
    virtual const AFX_DISPMAP* GetDispatchMap() const;
    static const AFX_EVENTMAP* GetThisEventMap();

    // The verb number of each ON_OLEVERB entry: OLEIVERB_PROPERTIES for the framework's
    // Properties verb, the others 1, 2, ... in map order.
    struct VerbEntry {
        LONG verb;
        UINT nameId;
        AFX_PMSGVERB pfn;
    };
    std::vector<VerbEntry> GetVerbs() const;

protected:
    void OnFinalRelease() override;
    LPUNKNOWN GetInterfaceHook(const void* iid) override;

    // The window procedure of the control's window: the message map, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnPaintMessage(WPARAM wParam, LPARAM lParam);

    const IID* m_piidPrimary = nullptr;
    const IID* m_piidEvents = nullptr;
    LONG m_cxExtent; // HIMETRIC
    LONG m_cyExtent;
    CRect m_rcPos; // position in the site's window
    DWORD m_dwVersionLoaded = 0;
    BOOL m_bModified = FALSE;
    BOOL m_bInPlaceActive = FALSE;
    BOOL m_bUIActive = FALSE;
    int m_nFreezeEvents = 0;
    IOleInPlaceSite* m_pInPlaceSite = nullptr;
    IOleInPlaceFrame* m_pInPlaceFrame = nullptr;
    IOleInPlaceUIWindow* m_pInPlaceDoc = nullptr;
    CTypeLibCache* m_pTypeLibCacheLocked = nullptr;

private:
    friend LRESULT CALLBACK AfxOleControlWndProc(HWND, UINT, WPARAM, LPARAM);

    HRESULT InPlaceActivate(LONG verb, IOleClientSite* site, HWND hWndParent, LPCRECT lpRect);
    BOOL CreateControlWindow(HWND parent, const RECT& pos);
    HRESULT LoadFrom(CPropExchange* pPX);
    HRESULT SaveTo(CPropExchange* pPX, BOOL fClearDirty);
    HRESULT GetTypeInfoOfPrimary(LCID lcid, ITypeInfo** ppTInfo);

public:
    BEGIN_INTERFACE_PART(Dispatch, IDispatch)
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)
    (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHOD(Invoke)
    (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
     VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    END_INTERFACE_PART(Dispatch)

    BEGIN_INTERFACE_PART(OleObject, IOleObject)
    STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) override;
    STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) override;
    STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override;
    STDMETHOD(Close)(DWORD dwSaveOption) override;
    STDMETHOD(SetMoniker)(DWORD, IMoniker*) override;
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** ppmk) override;
    STDMETHOD(InitFromData)(IDataObject*, BOOL, DWORD) override;
    STDMETHOD(GetClipboardData)(DWORD, IDataObject** ppDataObject) override;
    STDMETHOD(DoVerb)
    (LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
     LPCRECT lprcPosRect) override;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** ppEnumOleVerb) override;
    STDMETHOD(Update)() override;
    STDMETHOD(IsUpToDate)() override;
    STDMETHOD(GetUserClassID)(CLSID* pClsid) override;
    STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR* pszUserType) override;
    STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) override;
    STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) override;
    STDMETHOD(Advise)(IAdviseSink*, DWORD* pdwConnection) override;
    STDMETHOD(Unadvise)(DWORD) override;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) override;
    STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD* pdwStatus) override;
    STDMETHOD(SetColorScheme)(LOGPALETTE*) override;
    END_INTERFACE_PART(OleObject)

    BEGIN_INTERFACE_PART(OleInPlaceObject, IOleInPlaceObject)
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL) override;
    STDMETHOD(InPlaceDeactivate)() override;
    STDMETHOD(UIDeactivate)() override;
    STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;
    STDMETHOD(ReactivateAndUndo)() override;
    END_INTERFACE_PART(OleInPlaceObject)

    BEGIN_INTERFACE_PART(OleInPlaceActiveObject, IOleInPlaceActiveObject)
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL) override;
    STDMETHOD(TranslateAccelerator)(LPMSG) override;
    STDMETHOD(OnFrameWindowActivate)(BOOL) override;
    STDMETHOD(OnDocWindowActivate)(BOOL) override;
    STDMETHOD(ResizeBorder)(LPCRECT, IOleInPlaceUIWindow*, BOOL) override;
    STDMETHOD(EnableModeless)(BOOL) override;
    END_INTERFACE_PART(OleInPlaceActiveObject)

    BEGIN_INTERFACE_PART(OleControl, IOleControl)
    STDMETHOD(GetControlInfo)(CONTROLINFO* pCI) override;
    STDMETHOD(OnMnemonic)(MSG*) override;
    STDMETHOD(OnAmbientPropertyChange)(LONG dispID) override;
    STDMETHOD(FreezeEvents)(BOOL bFreeze) override;
    END_INTERFACE_PART(OleControl)

    BEGIN_INTERFACE_PART(ViewObject, IViewObject2)
    STDMETHOD(Draw)
    (DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
     HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds, ViewObjectContinueFn pfnContinue,
     ULONG_PTR dwContinue) override;
    STDMETHOD(GetColorSet)(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override;
    STDMETHOD(Freeze)(DWORD, LONG, void*, DWORD*) override;
    STDMETHOD(Unfreeze)(DWORD) override;
    STDMETHOD(SetAdvise)(DWORD, DWORD, IAdviseSink*) override;
    STDMETHOD(GetAdvise)(DWORD*, DWORD*, IAdviseSink**) override;
    STDMETHOD(GetExtent)
    (DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) override;
    END_INTERFACE_PART(ViewObject)

    BEGIN_INTERFACE_PART(PersistStreamInit, IPersistStreamInit)
    STDMETHOD(GetClassID)(CLSID* pClassID) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(LPSTREAM pStm) override;
    STDMETHOD(Save)(LPSTREAM pStm, BOOL fClearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pCbSize) override;
    STDMETHOD(InitNew)() override;
    END_INTERFACE_PART(PersistStreamInit)

    BEGIN_INTERFACE_PART(PersistPropertyBag, IPersistPropertyBag)
    STDMETHOD(GetClassID)(CLSID* pClassID) override;
    STDMETHOD(InitNew)() override;
    STDMETHOD(Load)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
    STDMETHOD(Save)(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;
    END_INTERFACE_PART(PersistPropertyBag)

    BEGIN_INTERFACE_PART(SpecifyPropertyPages, ISpecifyPropertyPages)
    STDMETHOD(GetPages)(CAUUID* pPages) override;
    END_INTERFACE_PART(SpecifyPropertyPages)

    BEGIN_INTERFACE_PART(ProvideClassInfo, IProvideClassInfo2)
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) override;
    STDMETHOD(GetGUID)(DWORD dwGuidKind, GUID* pGUID) override;
    END_INTERFACE_PART(ProvideClassInfo)

    BEGIN_INTERFACE_PART(ConnPtContainer, IConnectionPointContainer)
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;
    END_INTERFACE_PART(ConnPtContainer)

    DECLARE_INTERFACE_MAP()
};

LRESULT CALLBACK AfxOleControlWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Type information of a control class: GetTypeInfoCount 1, GetTypeLib the registered library
// tlid major.minor, GetTypeLibCache the current module's cache for tlid.
#define DECLARE_OLETYPELIB(class_name)                                                             \
protected:                                                                                         \
    UINT GetTypeInfoCount() override;                                                              \
    HRESULT GetTypeLib(LCID lcid, LPTYPELIB* ppTypeLib) override;                                  \
    CTypeLibCache* GetTypeLibCache() override;

#define IMPLEMENT_OLETYPELIB(class_name, tlid, wVerMajor, wVerMinor)                               \
    UINT class_name::GetTypeInfoCount() {                                                          \
        return 1;                                                                                  \
    }                                                                                              \
    HRESULT class_name::GetTypeLib(LCID lcid, LPTYPELIB* ppTypeLib) {                              \
        return ::LoadRegTypeLib(tlid, wVerMajor, wVerMinor, lcid, ppTypeLib);                      \
    }                                                                                              \
    CTypeLibCache* class_name::GetTypeLibCache() {                                                 \
        AFX_MANAGE_STATE(m_pModuleState);                                                          \
        return AfxGetTypeLibCache(&tlid);                                                          \
    }

#define DECLARE_OLECTLTYPE(class_name)                                                             \
protected:                                                                                         \
    UINT GetUserTypeNameID() override;                                                             \
    DWORD GetMiscStatus() override;

#define IMPLEMENT_OLECTLTYPE(class_name, idsUserTypeName, dwOleMisc)                               \
    UINT class_name::GetUserTypeNameID() {                                                         \
        return idsUserTypeName;                                                                    \
    }                                                                                              \
    DWORD class_name::GetMiscStatus() {                                                            \
        return dwOleMisc;                                                                          \
    }

#define DECLARE_PROPPAGEIDS(class_name)                                                            \
protected:                                                                                         \
    LPCLSID GetPropPageIDs(ULONG& cPropPages) override;

// The page identifiers are read when asked for (they may live in other translation units).
#define BEGIN_PROPPAGEIDS(class_name, count)                                                       \
    LPCLSID class_name::GetPropPageIDs(ULONG& cPropPages) {                                        \
        thread_local CLSID pages[(count) + 1];                                                     \
        ULONG n = 0;

#define PROPPAGEID(clsid) pages[n++] = clsid;

#define END_PROPPAGEIDS(class_name)                                                                \
    cPropPages = n;                                                                                \
    return pages;                                                                                  \
    }

#define DECLARE_EVENT_MAP()                                                                        \
protected:                                                                                         \
    static const AFX_EVENTMAP* GetThisEventMap();                                                  \
    const AFX_EVENTMAP* GetEventMap() const override;

#define BEGIN_EVENT_MAP(theClass, baseClass)                                                       \
    const AFX_EVENTMAP* theClass::GetEventMap() const {                                            \
        return GetThisEventMap();                                                                  \
    }                                                                                              \
    const AFX_EVENTMAP* theClass::GetThisEventMap() {                                              \
        typedef baseClass TheBaseClass;                                                            \
        static const AFX_EVENTMAP_ENTRY entries[] = {

#define EVENT_CUSTOM_ID(szName, dispid) {szName, dispid},

#define END_EVENT_MAP()                                                                            \
    { nullptr, 0 }                                                                                 \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_EVENTMAP map = {&TheBaseClass::GetThisEventMap, entries};                     \
    return &map;                                                                                   \
    }
