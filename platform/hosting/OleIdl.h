// Embedding and in-place activation: IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject,
// IOleInPlaceUIWindow, IOleInPlaceFrame, IOleInPlaceSite, IOleClientSite, IParseDisplayName,
// IOleContainer, IOleObject, IViewObject and IViewObject2, with their enumerators, flags, verbs
// and published identifiers, methods in their published order.
#pragma once

#include "com/Unknwn.h"
#include "win32/Window.h"

// Accelerator tables and palettes, which the platform does not have; known here by their
// published names only.
struct HACCEL__;
// A pointer to its own incomplete struct, so the compiler refuses another kind of handle in its
// place.
typedef struct HACCEL__* HACCEL;
struct tagLOGPALETTE;
typedef struct tagLOGPALETTE LOGPALETTE;

// Interfaces the control framework never serves; known here only by name.
struct IMoniker;
struct IBindCtx;
struct IDataObject;
struct IAdviseSink;
struct IEnumSTATDATA;
struct tagDVTARGETDEVICE;
typedef struct tagDVTARGETDEVICE DVTARGETDEVICE;

// The same four edges as RECT in a type of its own, so a RECT* does not convert to an LPCRECTL
// without a cast.
typedef struct _RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL, *LPRECTL;
typedef const RECTL* LPCRECTL;
// An alias of SIZE, so the compiler cannot tell pixels from the HIMETRIC units that extents use;
// the caller must keep them apart.
typedef SIZE SIZEL;
typedef SIZE* LPSIZEL;

// A RECT in form only: the fields hold the width of space wanted at each edge, not coordinates.
typedef RECT BORDERWIDTHS;
typedef LPRECT LPBORDERWIDTHS;
typedef LPCRECT LPCBORDERWIDTHS;
typedef HANDLE HOLEMENU;

// Number of menus in each of six groups. The container fills entries 0, 2 and 4 and the object 1,
// 3 and 5, which interleaves the two sets in the shared menu bar.
typedef struct tagOleMenuGroupWidths {
    LONG width[6];
} OLEMENUGROUPWIDTHS, *LPOLEMENUGROUPWIDTHS;

typedef struct tagOIFI {
    // Size in bytes, set by the object before it passes the structure to GetWindowContext.
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    // Owned by the container; cAccelEntries gives its length.
    HACCEL haccel;
    UINT cAccelEntries;
} OLEINPLACEFRAMEINFO, *LPOLEINPLACEFRAMEINFO;

// One entry of an object's verb list; lVerb is the number to pass to DoVerb.
typedef struct tagOLEVERB {
    LONG lVerb;
    LPOLESTR lpszVerbName;
    // Menu flags for the verb's item, as AppendMenu takes them; grfAttribs below holds the
    // OLEVERBATTRIB bits.
    DWORD fuFlags;
    DWORD grfAttribs;
} OLEVERB, *LPOLEVERB;

// OLEIVERB: the standard verbs.
#define OLEIVERB_PRIMARY (0L)
// Standard verbs other than the primary one are negative, which leaves the positive numbers to the
// object's own verbs.
#define OLEIVERB_SHOW (-1L)
#define OLEIVERB_OPEN (-2L)
#define OLEIVERB_HIDE (-3L)
#define OLEIVERB_UIACTIVATE (-4L)
#define OLEIVERB_INPLACEACTIVATE (-5L)
#define OLEIVERB_DISCARDUNDOSTATE (-6L)
#define OLEIVERB_PROPERTIES (-7L)

// These two are bits: 0x1 | 0x2 = 3 marks a verb that does not modify the object and belongs on
// the container's menu.
#define OLEVERBATTRIB_NEVERDIRTIES 1
#define OLEVERBATTRIB_ONCONTAINERMENU 2

// OLEMISC: the misc status bits a class reports and registers.
#define OLEMISC_RECOMPOSEONRESIZE 0x1
// Each flag is one bit, so a class reports a sum: RECOMPOSEONRESIZE, INSIDEOUT,
// ACTIVATEWHENVISIBLE and SETCLIENTSITEFIRST give 0x1 + 0x80 + 0x100 + 0x20000 = 0x20181.
#define OLEMISC_ONLYICONIC 0x2
#define OLEMISC_INSERTNOTREPLACE 0x4
#define OLEMISC_STATIC 0x8
#define OLEMISC_CANTLINKINSIDE 0x10
#define OLEMISC_CANLINKBYOLE1 0x20
#define OLEMISC_ISLINKOBJECT 0x40
#define OLEMISC_INSIDEOUT 0x80
// A request to the container to activate the object whenever it is visible, normally set together
// with INSIDEOUT.
#define OLEMISC_ACTIVATEWHENVISIBLE 0x100
#define OLEMISC_RENDERINGISDEVICEINDEPENDENT 0x200
#define OLEMISC_INVISIBLEATRUNTIME 0x400
#define OLEMISC_ALWAYSRUN 0x800
#define OLEMISC_ACTSLIKEBUTTON 0x1000
#define OLEMISC_ACTSLIKELABEL 0x2000
#define OLEMISC_NOUIACTIVATE 0x4000
#define OLEMISC_ALIGNABLE 0x8000
#define OLEMISC_SIMPLEFRAME 0x10000
// Asks the container to call SetClientSite before it loads or initializes the object, so that
// ambient properties are available during loading.
#define OLEMISC_SETCLIENTSITEFIRST 0x20000
#define OLEMISC_IMEMODE 0x40000
#define OLEMISC_IGNOREACTIVATEWHENVISIBLE 0x80000
#define OLEMISC_WANTSTOMENUMERGE 0x100000
#define OLEMISC_SUPPORTSMULTILEVELUNDO 0x200000

// DVASPECT: what a drawing or an extent is of.
#define DVASPECT_CONTENT 1
// The values are separate bits so that IViewObject::SetAdvise can name several aspects at once; a
// draw call takes one.
#define DVASPECT_THUMBNAIL 2
#define DVASPECT_ICON 4
#define DVASPECT_DOCPRINT 8

// IOleObject::Close options.
#define OLECLOSE_SAVEIFDIRTY 0
// Discards unsaved changes without asking the user.
#define OLECLOSE_NOSAVE 1
#define OLECLOSE_PROMPTSAVE 2

// IOleObject::GetUserType forms.
#define USERCLASSTYPE_FULL 1
// Alternatives that start at 1, not bits.
#define USERCLASSTYPE_SHORT 2
#define USERCLASSTYPE_APPNAME 3

#define OLEGETMONIKER_ONLYIFTHERE 1
#define OLEWHICHMK_CONTAINER 1
#define OLEWHICHMK_OBJREL 2
#define OLEWHICHMK_OBJFULL 3

// IOleContainer::EnumObjects flags.
#define OLECONTF_EMBEDDINGS 1
// The filter is a mask: OLECONTF_EMBEDDINGS | OLECONTF_OTHERS = 5 lists embedded objects and
// others but no links.
#define OLECONTF_LINKS 2
#define OLECONTF_OTHERS 4
#define OLECONTF_ONLYUSER 8
#define OLECONTF_ONLYIFRUNNING 16

// A success code, as its top bit is clear, so SUCCEEDED accepts it. It tells the caller to take
// the answer from the registry instead, so compare for it before using the out values.
#define OLE_S_USEREG ((HRESULT)0x00040000L)
#define OLE_E_PROMPTSAVECANCELLED ((HRESULT)0x8004000CL)
#define OLE_E_INVALIDRECT ((HRESULT)0x8004000DL)
#define OLE_E_NOEXTENT ((HRESULT)0x80040009L)
// Also a success code: the verb is valid but could not be carried out at this time.
#define OLEOBJ_S_CANNOT_DOVERB_NOW ((HRESULT)0x00040181L)
// Expands where it is used, so OLE_E_NOTRUNNING must be defined at that point.
#define OLEOBJ_E_NOTRUNNING OLE_E_NOTRUNNING
#define VIEW_E_DRAW ((HRESULT)0x80040140L)
#define DV_E_DVASPECT ((HRESULT)0x8004006BL)
#define DV_E_LINDEX ((HRESULT)0x80040068L)
#define INPLACE_E_NOTUNDOABLE ((HRESULT)0x800401A0L)
#define INPLACE_E_NOTOOLSPACE ((HRESULT)0x800401A1L)

// The ids in this group share one tail and differ in the first field, so that field alone tells
// the interfaces apart.
SONAVEL_DEFINE_GUID(IID_IEnumUnknown, 0x00000100, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IEnumOLEVERB, 0x00000104, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IBindCtx, 0x0000000E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IDataObject, 0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IAdviseSink, 0x0000010F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IViewObject, 0x0000010D, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IViewObject2, 0x00000127, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleObject, 0x00000112, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleInPlaceObject, 0x00000113, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleWindow, 0x00000114, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleInPlaceUIWindow, 0x00000115, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleInPlaceFrame, 0x00000116, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleInPlaceActiveObject, 0x00000117, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleClientSite, 0x00000118, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleInPlaceSite, 0x00000119, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IParseDisplayName, 0x0000011A, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IOleContainer, 0x0000011B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);

// Walks a list of objects, such as the one IOleContainer::EnumObjects returns.
struct IEnumUnknown : public IUnknown {
    // Fills up to celt pointers, each with a reference for the caller to release. S_FALSE means
    // fewer were left; pceltFetched may be null only when celt is 1.
    STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) PURE;
    STDMETHOD(Skip)(ULONG celt) PURE;
    STDMETHOD(Reset)() PURE;
    // The copy starts at the current place in the list and then moves on its own.
    STDMETHOD(Clone)(IEnumUnknown** ppenum) PURE;

protected:
    ~IEnumUnknown() = default;
};

struct IEnumOLEVERB : public IUnknown {
    // The verb names are task memory that the caller frees with CoTaskMemFree.
    STDMETHOD(Next)(ULONG celt, LPOLEVERB rgelt, ULONG* pceltFetched) PURE;
    STDMETHOD(Skip)(ULONG celt) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumOLEVERB** ppenum) PURE;

protected:
    ~IEnumOLEVERB() = default;
};

// The common base of the in-place interfaces. A class that implements several of them inherits it
// more than once and needs an explicit path when it converts to IOleWindow.
struct IOleWindow : public IUnknown {
    // The handle is lent: the caller must not destroy the window.
    STDMETHOD(GetWindow)(HWND* phwnd) PURE;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) PURE;

protected:
    ~IOleWindow() = default;
};

// The container's handle on an object that is active in place.
struct IOleInPlaceObject : public IOleWindow {
    // Ends the in-place session as a whole, including the user interface that UIDeactivate takes
    // down by itself.
    STDMETHOD(InPlaceDeactivate)() PURE;
    STDMETHOD(UIDeactivate)() PURE;
    // Both rectangles are in client coordinates of the parent window. The position gives the
    // object's full size and the clip the part that may show, so the window must be confined to
    // their intersection and not scaled to it.
    STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) PURE;
    STDMETHOD(ReactivateAndUndo)() PURE;

protected:
    ~IOleInPlaceObject() = default;
};

// Declared ahead because ResizeBorder takes it, while its own SetActiveObject takes the active
// object.
struct IOleInPlaceUIWindow;

// The direct channel from the frame to the object that has the user interface; the frame holds it
// from SetActiveObject until that is called again with null.
struct IOleInPlaceActiveObject : public IOleWindow {
    // S_OK means the key was used; S_FALSE lets the frame go on with its own handling.
    STDMETHOD(TranslateAccelerator)(LPMSG lpmsg) PURE;
    STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) PURE;
    STDMETHOD(OnDocWindowActivate)(BOOL fActivate) PURE;
    // Starts a new round of border negotiation: the object answers by calling RequestBorderSpace
    // and SetBorderSpace on pUIWindow.
    STDMETHOD(ResizeBorder)
    (LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) PURE;
    // FALSE while the frame shows a modal dialog, TRUE after it; the calls must pair.
    STDMETHOD(EnableModeless)(BOOL fEnable) PURE;

protected:
    ~IOleInPlaceActiveObject() = default;
};

// Lends space at a window's edges to the active object's toolbars. The object asks with
// RequestBorderSpace, and SetBorderSpace then claims what was granted.
struct IOleInPlaceUIWindow : public IOleWindow {
    STDMETHOD(GetBorder)(LPRECT lprectBorder) PURE;
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS pborderwidths) PURE;
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS pborderwidths) PURE;
    // The window keeps a reference to the object, so the object must pass null when it deactivates
    // or it stays alive.
    STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) PURE;

protected:
    ~IOleInPlaceUIWindow() = default;
};

// The top-level window's side of activation, with the shared menu bar, the status line and
// accelerators. Its own methods begin at slot 9, after the three of IUnknown, two of IOleWindow
// and four of IOleInPlaceUIWindow.
struct IOleInPlaceFrame : public IOleInPlaceUIWindow {
    // First of three steps: the container adds its menus and fills its entries of the widths, the
    // object adds its own, and SetMenu installs the result. RemoveMenus takes the container's
    // menus out again before the object destroys the bar.
    STDMETHOD(InsertMenus)(HMENU hmenuShared, LPOLEMENUGROUPWIDTHS lpMenuWidths) PURE;
    STDMETHOD(SetMenu)(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) PURE;
    STDMETHOD(RemoveMenus)(HMENU hmenuShared) PURE;
    STDMETHOD(SetStatusText)(LPCOLESTR pszStatusText) PURE;
    // Same name as in IOleInPlaceActiveObject but the opposite direction: here the object tells
    // the frame that it is showing a dialog.
    STDMETHOD(EnableModeless)(BOOL fEnable) PURE;
    STDMETHOD(TranslateAccelerator)(LPMSG lpmsg, WORD wID) PURE;

protected:
    ~IOleInPlaceFrame() = default;
};

// The container's side of activation for one object. The calls follow a fixed order:
// CanInPlaceActivate, OnInPlaceActivate and OnUIActivate going in, then OnUIDeactivate and
// OnInPlaceDeactivate coming out.
struct IOleInPlaceSite : public IOleWindow {
    // S_FALSE is a refusal although it is a success code, so test for S_OK.
    STDMETHOD(CanInPlaceActivate)() PURE;
    STDMETHOD(OnInPlaceActivate)() PURE;
    STDMETHOD(OnUIActivate)() PURE;
    // *ppFrame and *ppDoc come back with references for the caller to release. *ppDoc is null when
    // the document window is the frame itself, so border space is then negotiated with the frame
    // alone.
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
     LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) PURE;
    STDMETHOD(Scroll)(SIZE scrollExtant) PURE;
    STDMETHOD(OnUIDeactivate)(BOOL fUndoable) PURE;
    STDMETHOD(OnInPlaceDeactivate)() PURE;
    STDMETHOD(DiscardUndoState)() PURE;
    STDMETHOD(DeactivateAndUndo)() PURE;
    // The object asks for a new place; it should not move its window until the container answers
    // with SetObjectRects.
    STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) PURE;

protected:
    ~IOleInPlaceSite() = default;
};

// Declared ahead because IOleClientSite::GetContainer returns it.
struct IOleContainer;

// What an embedded object knows of its container: one site for each object.
struct IOleClientSite : public IUnknown {
    STDMETHOD(SaveObject)() PURE;
    STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) PURE;
    // A container that offers no such interface returns E_NOINTERFACE and sets the pointer to
    // null; otherwise the caller releases it.
    STDMETHOD(GetContainer)(IOleContainer** ppContainer) PURE;
    STDMETHOD(ShowObject)() PURE;
    STDMETHOD(OnShowWindow)(BOOL fShow) PURE;
    STDMETHOD(RequestNewObjectLayout)() PURE;

protected:
    ~IOleClientSite() = default;
};
typedef IOleClientSite* LPOLECLIENTSITE;

struct IParseDisplayName : public IUnknown {
    // *pchEaten counts the characters that were understood, which on failure points at the place
    // where parsing stopped.
    STDMETHOD(ParseDisplayName)
    (IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten, IMoniker** ppmkOut) PURE;

protected:
    ~IParseDisplayName() = default;
};

struct IOleContainer : public IParseDisplayName {
    STDMETHOD(EnumObjects)(DWORD grfFlags, IEnumUnknown** ppenum) PURE;
    // Keeps the container running while TRUE calls outnumber FALSE ones, so the calls must
    // balance.
    STDMETHOD(LockContainer)(BOOL fLock) PURE;

protected:
    ~IOleContainer() = default;
};

// The main interface of an embedded object: the container gives it a site, sets its extent, runs
// verbs on it and closes it.
struct IOleObject : public IUnknown {
    // The object holds a reference to the site, so the container passes null at the end to break
    // the cycle.
    STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) PURE;
    STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) PURE;
    STDMETHOD(SetHostNames)(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) PURE;
    // Takes an OLECLOSE value. Unlike Release it ends the running state even while others hold
    // references.
    STDMETHOD(Close)(DWORD dwSaveOption) PURE;
    STDMETHOD(SetMoniker)(DWORD dwWhichMoniker, IMoniker* pmk) PURE;
    STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) PURE;
    STDMETHOD(InitFromData)(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) PURE;
    STDMETHOD(GetClipboardData)(DWORD dwReserved, IDataObject** ppDataObject) PURE;
    // iVerb is an OLEIVERB value or a number from EnumVerbs. The rectangle is in client
    // coordinates of hwndParent, in pixels, unlike the extents below.
    STDMETHOD(DoVerb)
    (LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
     LPCRECT lprcPosRect) PURE;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** ppEnumOleVerb) PURE;
    STDMETHOD(Update)() PURE;
    STDMETHOD(IsUpToDate)() PURE;
    STDMETHOD(GetUserClassID)(CLSID* pClsid) PURE;
    // The string is task memory that the caller frees; dwFormOfType is a USERCLASSTYPE value.
    STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR* pszUserType) PURE;
    // In HIMETRIC units, hundredths of a millimetre: 2540 is one inch, or 96 pixels at 96 dpi.
    STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) PURE;
    STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) PURE;
    // The connection number is what Unadvise takes. It is separate from the cookies of
    // IConnectionPoint, so the two cannot be mixed.
    STDMETHOD(Advise)(IAdviseSink* pAdvSink, DWORD* pdwConnection) PURE;
    STDMETHOD(Unadvise)(DWORD dwConnection) PURE;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) PURE;
    // Returns OLEMISC bits, which a container may read before it sets the client site.
    STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD* pdwStatus) PURE;
    STDMETHOD(SetColorScheme)(LOGPALETTE* pLogpal) PURE;

protected:
    ~IOleObject() = default;
};

// Called during a long drawing with the dwContinue value given to Draw; FALSE asks for the drawing
// to stop.
typedef BOOL(STDMETHODCALLTYPE* ViewObjectContinueFn)(ULONG_PTR dwContinue);

// Drawing without activation: the container supplies the device context, so the object needs no
// window of its own.
struct IViewObject : public IUnknown {
    // lprcBounds is in the logical units of hdcDraw. lprcWBounds matters only when hdcDraw is a
    // metafile and is null otherwise.
    STDMETHOD(Draw)
    (DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
     HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds, ViewObjectContinueFn pfnContinue,
     ULONG_PTR dwContinue) PURE;
    STDMETHOD(GetColorSet)
    (DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hicTargetDev,
     LOGPALETTE** ppColorSet) PURE;
    // Holds the picture steady until Unfreeze is called with the key returned here.
    STDMETHOD(Freeze)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) PURE;
    STDMETHOD(Unfreeze)(DWORD dwFreeze) PURE;
    // Keeps one sink at a time: a new call replaces the previous one, and null removes it.
    STDMETHOD(SetAdvise)(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) PURE;
    STDMETHOD(GetAdvise)(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) PURE;

protected:
    ~IViewObject() = default;
};

// Adds one method after the six of IViewObject, at slot 9, so the older interface keeps its
// layout.
struct IViewObject2 : public IViewObject {
    // Shares its name with IOleObject::GetExtent but takes other arguments, so a class that
    // implements both overrides two separate methods.
    STDMETHOD(GetExtent)
    (DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, LPSIZEL lpsizel) PURE;

protected:
    ~IViewObject2() = default;
};
