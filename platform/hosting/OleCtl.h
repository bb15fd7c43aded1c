// Control interfaces: IOleControl, IOleControlSite, ISpecifyPropertyPages, IPropertyPage,
// IPropertyPageSite, IProvideClassInfo, the connection-point interfaces, the stock DISPIDs and
// the status codes of controls, with their published identifiers and method order.
#pragma once

#include "hosting/OleIdl.h"

// Declared only so that pointers to it can be named; using its methods needs its full definition.
struct ITypeInfo;

typedef struct tagCONTROLINFO {
    // Size of the structure in bytes, set before the call.
    ULONG cb;
    HACCEL hAccel;
    // Number of entries in hAccel; 0 when the control has no mnemonics.
    USHORT cAccel;
    DWORD dwFlags;
} CONTROLINFO, *LPCONTROLINFO;

// Bits for dwFlags: while the control has the focus it wants Return or Escape itself, so the
// container should not use the key for its default or cancel button.
#define CTRLINFO_EATS_RETURN 1
#define CTRLINFO_EATS_ESCAPE 2

// A counted array of GUIDs; pElems is task memory that the receiver frees with CoTaskMemFree.
typedef struct tagCAUUID {
    // Number of GUIDs at pElems, not a size in bytes.
    ULONG cElems;
    GUID* pElems;
} CAUUID, *LPCAUUID;

typedef struct tagPROPPAGEINFO {
    // Size of the structure in bytes, not of the strings it points to.
    ULONG cb;
    LPOLESTR pszTitle; // task memory, freed by the caller
    SIZE size;         // in pixels
    // Task memory too, like pszHelpFile below; either may be null.
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
} PROPPAGEINFO, *LPPROPPAGEINFO;

// One live connection as the enumerator reports it. pUnk carries a reference that the receiver
// releases, and dwCookie is the value that Unadvise takes.
typedef struct tagCONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
} CONNECTDATA, *LPCONNECTDATA;

// IPropertyPageSite::OnStatusChange flags.
#define PROPPAGESTATUS_DIRTY 0x1
// A separate bit from DIRTY, so one call can carry both: 0x1 | 0x2 = 0x3.
#define PROPPAGESTATUS_VALIDATE 0x2
#define PROPPAGESTATUS_CLEAN 0x4

// Stock DISPIDs of controls.
#define DISPID_REFRESH (-550)
// Stock ids are negative, which keeps them apart from the positive ids a control gives its own
// members.
#define DISPID_DOCLICK (-551)
#define DISPID_ABOUTBOX (-552)

// The connection-point codes start at 0x200 in the interface facility, where meanings depend on
// the interface that returned them.
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200L)
#define CONNECT_E_ADVISELIMIT ((HRESULT)0x80040201L)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202L)
#define CONNECT_E_OVERRIDDEN ((HRESULT)0x80040203L)
// The low word is a Visual Basic run-time error number: 0x0005 is error 5, and 0x0035 below is
// error 53, file not found.
#define CTL_E_ILLEGALFUNCTIONCALL ((HRESULT)0x800A0005L)
#define CTL_E_OVERFLOW ((HRESULT)0x800A0006L)
#define CTL_E_OUTOFMEMORY ((HRESULT)0x800A0007L)
#define CTL_E_FILENOTFOUND ((HRESULT)0x800A0035L)
#define CTL_E_PATHNOTFOUND ((HRESULT)0x800A004CL)
#define CTL_E_PERMISSIONDENIED ((HRESULT)0x800A0046L)

// The ids from here to IPropertyPage differ in the last digits of the first field, so a slip in
// one digit names another interface and QueryInterface answers for the wrong one.
SONAVEL_DEFINE_GUID(IID_IProvideClassInfo, 0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                    0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00,
                    0xAA, 0x00, 0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA,
                    0x00, 0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                    0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                    0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IOleControl, 0xB196B288, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
                    0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IOleControlSite, 0xB196B289, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                    0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA,
                    0x00, 0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IPropertyPageSite, 0xB196B28C, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                    0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
                    0x34, 0x1D, 0x07);
SONAVEL_DEFINE_GUID(IID_IProvideClassInfo2, 0xA6BC3AC0, 0xDBAA, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA,
                    0x00, 0x4B, 0xB8, 0x51);

// The kind passed to IProvideClassInfo2::GetGUID to ask for the id of the default outgoing
// dispinterface, the one an event sink is connected to.
#define GUIDKIND_DEFAULT_SOURCE_DISP_IID 1

// Implemented by the control and called by its container. IUnknown takes slots 0 to 2, so
// GetControlInfo is slot 3.
struct IOleControl : public IUnknown {
    STDMETHOD(GetControlInfo)(CONTROLINFO* pCI) PURE;
    STDMETHOD(OnMnemonic)(MSG* pMsg) PURE;
    // DISPID_UNKNOWN here means that several ambient properties may have changed, so the control
    // must read them all again.
    STDMETHOD(OnAmbientPropertyChange)(LONG dispID) PURE;
    // Calls nest: each TRUE needs a matching FALSE before events flow again.
    STDMETHOD(FreezeEvents)(BOOL bFreeze) PURE;

protected:
    ~IOleControl() = default;
};

// The container's side of the pair: a control calls it to report changes or to ask for something.
struct IOleControlSite : public IUnknown {
    // Tells the container to call GetControlInfo again, since it may hold a copy of the old
    // mnemonics.
    STDMETHOD(OnControlInfoChanged)() PURE;
    // Counted like a lock, so TRUE and FALSE calls must balance.
    STDMETHOD(LockInPlaceActive)(BOOL fLock) PURE;
    STDMETHOD(GetExtendedControl)(struct IDispatch** ppDisp) PURE;
    // One point is in HIMETRIC units and the other in container units; dwFlags picks the direction
    // and whether a position or a size is converted.
    STDMETHOD(TransformCoords)
    (POINT* pPtlHimetric, struct tagPOINTF* pPtfContainer, DWORD dwFlags) PURE;
    // S_OK means the site used the key; S_FALSE hands it back to the control to process.
    STDMETHOD(TranslateAccelerator)(MSG* pMsg, DWORD grfModifiers) PURE;
    STDMETHOD(OnFocus)(BOOL fGotFocus) PURE;
    STDMETHOD(ShowPropertyFrame)() PURE;

protected:
    ~IOleControlSite() = default;
};

struct ISpecifyPropertyPages : public IUnknown {
    // The caller supplies the structure and frees the array that comes back in it.
    STDMETHOD(GetPages)(CAUUID* pPages) PURE;

protected:
    ~ISpecifyPropertyPages() = default;
};

struct IPropertyPageSite : public IUnknown {
    // Called by a page when its state changes, so that the frame can update its buttons.
    STDMETHOD(OnStatusChange)(DWORD dwFlags) PURE;
    STDMETHOD(GetLocaleID)(LCID* pLocaleID) PURE;
    // The pointer comes back with a reference for the caller to release.
    STDMETHOD(GetPageContainer)(IUnknown** ppUnk) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) PURE;

protected:
    ~IPropertyPageSite() = default;
};

// One tab of a property frame. The site and the objects are set before Activate creates the
// window, and Deactivate destroys it.
struct IPropertyPage : public IUnknown {
    // A null site tells the page to release the one it holds, which breaks the reference cycle
    // between page and site.
    STDMETHOD(SetPageSite)(IPropertyPageSite* pPageSite) PURE;
    STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) PURE;
    STDMETHOD(Deactivate)() PURE;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* pPageInfo) PURE;
    // A page keeps its own references to the objects; a count of 0 tells it to release them.
    STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) PURE;
    STDMETHOD(Show)(UINT nCmdShow) PURE;
    STDMETHOD(Move)(LPCRECT pRect) PURE;
    // Answers with S_OK for dirty and S_FALSE for clean. Both are success codes, so SUCCEEDED
    // cannot tell them apart.
    STDMETHOD(IsPageDirty)() PURE;
    STDMETHOD(Apply)() PURE;
    STDMETHOD(Help)(LPCOLESTR pszHelpDir) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) PURE;

protected:
    ~IPropertyPage() = default;
};

struct IProvideClassInfo : public IUnknown {
    // The type information comes back with a reference that the caller releases.
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) PURE;

protected:
    ~IProvideClassInfo() = default;
};

// Extends the base, so a pointer to this interface also serves a caller that wants
// IProvideClassInfo.
struct IProvideClassInfo2 : public IProvideClassInfo {
    STDMETHOD(GetGUID)(DWORD dwGuidKind, GUID* pGUID) PURE;

protected:
    ~IProvideClassInfo2() = default;
};

// Needed ahead of its definition because a connection point and its container refer to each other.
struct IConnectionPointContainer;

struct IEnumConnections : public IUnknown {
    // Returns S_FALSE when fewer than asked remain; *pcFetched then tells how many entries are
    // filled.
    STDMETHOD(Next)(ULONG cConnections, LPCONNECTDATA rgcd, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cConnections) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnections** ppEnum) PURE;

protected:
    ~IEnumConnections() = default;
};

// One outgoing interface of an object; sinks that want its calls connect here.
struct IConnectionPoint : public IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
    // The point asks the sink for the outgoing interface and holds a reference until Unadvise. The
    // cookie is the only key to the connection, so the caller must keep it.
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
    // Releases the sink; skipping it can keep both objects alive through their references to each
    // other.
    STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;

protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : public IUnknown {
    // Each pointer stored in ppCP carries a reference that the caller releases.
    STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cConnections) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) PURE;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : public IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
    // riid is the outgoing interface the sink implements. An unsupported one fails with
    // CONNECT_E_NOCONNECTION.
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;

protected:
    ~IConnectionPointContainer() = default;
};

extern "C" {
// Shows a modal property frame over the objects with the given pages: each page is created
// (CoCreateInstance, IPropertyPage), given a page site and the objects, and activated; the
// frame then offers OK, Cancel and Apply. OK and Apply call each page's Apply; OK and Cancel
// end the frame. Returns when the frame is closed.
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption,
                               ULONG cObjects, LPUNKNOWN* ppUnk, ULONG cPages, LPCLSID pPageClsID,
                               LCID lcid, DWORD dwReserved, LPVOID pvReserved);
}
