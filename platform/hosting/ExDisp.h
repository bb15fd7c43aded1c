// The web browser object: IWebBrowser, IWebBrowserApp and IWebBrowser2, methods in their
// published order (so each has its published vtable slot), and the service identifiers through
// which an embedded object reaches the browser.
#pragma once

#include "com/Dispatch.h"

SONAVEL_DEFINE_GUID(IID_IWebBrowser, 0xEAB22AC1, 0x30C1, 0x11CF, 0xA7, 0xEB, 0x00, 0x00, 0xC0, 0x5B,
                    0xAE, 0x0B);
SONAVEL_DEFINE_GUID(IID_IWebBrowserApp, 0x0002DF05, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x46);
SONAVEL_DEFINE_GUID(IID_IWebBrowser2, 0xD30C1661, 0xCDAF, 0x11D0, 0x8A, 0x3E, 0x00, 0xC0, 0x4F,
                    0xC9, 0xE2, 0x6E);
// Services of IServiceProvider::QueryService.
SONAVEL_DEFINE_GUID(SID_STopLevelBrowser, 0x4C96BE40, 0x915C, 0x11CF, 0x99, 0xD3, 0x00, 0xAA, 0x00,
                    0x4A, 0xE8, 0x37);
// An alias, not a second GUID: a service provider that compares against either name matches both.
#define SID_SWebBrowserApp IID_IWebBrowserApp

// As wide as a pointer, so a window handle passes through get_HWND without being cut on 64-bit
// builds.
typedef LONG_PTR SHANDLE_PTR;

// The values go over the interface as numbers, so the gaps (no 5, and 7 to 21 left out) must stay.
typedef enum OLECMDID {
    OLECMDID_OPEN = 1,
    OLECMDID_NEW = 2,
    OLECMDID_SAVE = 3,
    OLECMDID_SAVEAS = 4,
    OLECMDID_PRINT = 6,
    OLECMDID_REFRESH = 22,
    OLECMDID_STOP = 23,
} OLECMDID;

// Bits that combine: a command that can be run now reports SUPPORTED | ENABLED = 0x3, while 0x1
// alone means known but disabled. Test with &, not ==.
typedef enum OLECMDF {
    OLECMDF_SUPPORTED = 0x1,
    OLECMDF_ENABLED = 0x2,
    OLECMDF_LATCHED = 0x4,
    OLECMDF_NINCHED = 0x8,
} OLECMDF;

// Alternatives, not bits: 3 is SHOWHELP and not a mix of 1 and 2.
typedef enum OLECMDEXECOPT {
    OLECMDEXECOPT_DODEFAULT = 0,
    OLECMDEXECOPT_PROMPTUSER = 1,
    OLECMDEXECOPT_DONTPROMPTUSER = 2,
    OLECMDEXECOPT_SHOWHELP = 3,
} OLECMDEXECOPT;

// The values rise as loading advances, so states can be compared by order.
typedef enum tagREADYSTATE {
    READYSTATE_UNINITIALIZED = 0,
    READYSTATE_LOADING = 1,
    READYSTATE_LOADED = 2,
    READYSTATE_INTERACTIVE = 3,
    READYSTATE_COMPLETE = 4,
} READYSTATE;

// Callers reach these methods by position. IDispatch takes slots 0 to 6, so GoBack is slot 7 and
// get_Busy slot 31; inserting, removing or reordering a method shifts those after it and makes
// callers run the wrong one.
struct IWebBrowser : public IDispatch {
    STDMETHOD(GoBack)() PURE;
    STDMETHOD(GoForward)() PURE;
    STDMETHOD(GoHome)() PURE;
    STDMETHOD(GoSearch)() PURE;
    // The arguments after URL are optional VARIANTs passed by pointer. The caller keeps ownership
    // of them and of the BSTR.
    STDMETHOD(Navigate)
    (BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers) PURE;
    STDMETHOD(Refresh)() PURE;
    STDMETHOD(Refresh2)(VARIANT* Level) PURE;
    STDMETHOD(Stop)() PURE;
    // As with the other getters that return an IDispatch, the pointer comes back with a reference
    // that the caller must release.
    STDMETHOD(get_Application)(IDispatch** ppDisp) PURE;
    STDMETHOD(get_Parent)(IDispatch** ppDisp) PURE;
    STDMETHOD(get_Container)(IDispatch** ppDisp) PURE;
    STDMETHOD(get_Document)(IDispatch** ppDisp) PURE;
    STDMETHOD(get_TopLevelContainer)(VARIANT_BOOL* pBool) PURE;
    // A BSTR returned through an out parameter belongs to the caller, who frees it with
    // SysFreeString.
    STDMETHOD(get_Type)(BSTR* Type) PURE;
    STDMETHOD(get_Left)(LONG* pl) PURE;
    STDMETHOD(put_Left)(LONG Left) PURE;
    STDMETHOD(get_Top)(LONG* pl) PURE;
    STDMETHOD(put_Top)(LONG Top) PURE;
    STDMETHOD(get_Width)(LONG* pl) PURE;
    STDMETHOD(put_Width)(LONG Width) PURE;
    STDMETHOD(get_Height)(LONG* pl) PURE;
    STDMETHOD(put_Height)(LONG Height) PURE;
    STDMETHOD(get_LocationName)(BSTR* LocationName) PURE;
    STDMETHOD(get_LocationURL)(BSTR* LocationURL) PURE;
    // VARIANT_BOOL true is -1, not 1, so compare the result with zero or VARIANT_FALSE.
    STDMETHOD(get_Busy)(VARIANT_BOOL* pBool) PURE;

protected:
    // Protected, so nobody can delete through the interface instead of calling Release, and not
    // virtual, because a virtual destructor would add vtable slots and break the published layout.
    ~IWebBrowser() = default;
};

// Continues the table where IWebBrowser ends: Quit is slot 32 and put_FullScreen slot 51. A method
// added to the base would shift all of these too.
struct IWebBrowserApp : public IWebBrowser {
    STDMETHOD(Quit)() PURE;
    // Both values are in and out: the caller passes a client size and gets the window size back in
    // the same ints.
    STDMETHOD(ClientToWindow)(int* pcx, int* pcy) PURE;
    // vtValue is passed by value, but what it holds still belongs to the caller, who clears it.
    STDMETHOD(PutProperty)(BSTR Property, VARIANT vtValue) PURE;
    STDMETHOD(GetProperty)(BSTR Property, VARIANT* pvtValue) PURE;
    STDMETHOD(get_Name)(BSTR* Name) PURE;
    STDMETHOD(get_HWND)(SHANDLE_PTR* pHWND) PURE;
    STDMETHOD(get_FullName)(BSTR* FullName) PURE;
    STDMETHOD(get_Path)(BSTR* Path) PURE;
    STDMETHOD(get_Visible)(VARIANT_BOOL* pBool) PURE;
    STDMETHOD(put_Visible)(VARIANT_BOOL Value) PURE;
    STDMETHOD(get_StatusBar)(VARIANT_BOOL* pBool) PURE;
    STDMETHOD(put_StatusBar)(VARIANT_BOOL Value) PURE;
    STDMETHOD(get_StatusText)(BSTR* StatusText) PURE;
    STDMETHOD(put_StatusText)(BSTR StatusText) PURE;
    // An int here, unlike the VARIANT_BOOL of the neighbouring properties. VARIANT_BOOL is 16 bits
    // wide, so changing the pointer type would change how many bytes the callee writes.
    STDMETHOD(get_ToolBar)(int* Value) PURE;
    STDMETHOD(put_ToolBar)(int Value) PURE;
    STDMETHOD(get_MenuBar)(VARIANT_BOOL* Value) PURE;
    STDMETHOD(put_MenuBar)(VARIANT_BOOL Value) PURE;
    STDMETHOD(get_FullScreen)(VARIANT_BOOL* pbFullScreen) PURE;
    // Any non-zero value asks for full screen.
    STDMETHOD(put_FullScreen)(VARIANT_BOOL bFullScreen) PURE;

protected:
    ~IWebBrowserApp() = default;
};

// The most derived of the three: Navigate2 is slot 52, and one pointer to it serves calls through
// either base.
struct IWebBrowser2 : public IWebBrowserApp {
    // URL is a VARIANT here, where Navigate takes a BSTR, so a target other than a string can be
    // passed.
    STDMETHOD(Navigate2)
    (VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
     VARIANT* Headers) PURE;
    // The answer is a mask of OLECMDF bits, for the one command asked about.
    STDMETHOD(QueryStatusWB)(OLECMDID cmdID, OLECMDF* pcmdf) PURE;
    // pvaIn and pvaOut depend on the command and may be null for one that takes or returns
    // nothing.
    STDMETHOD(ExecWB)
    (OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) PURE;
    STDMETHOD(ShowBrowserBar)(VARIANT* pvaClsid, VARIANT* pvarShow, VARIANT* pvarSize) PURE;
    STDMETHOD(get_ReadyState)(READYSTATE* plReadyState) PURE;
    STDMETHOD(get_Offline)(VARIANT_BOOL* pbOffline) PURE;
    STDMETHOD(put_Offline)(VARIANT_BOOL bOffline) PURE;
    STDMETHOD(get_Silent)(VARIANT_BOOL* pbSilent) PURE;
    STDMETHOD(put_Silent)(VARIANT_BOOL bSilent) PURE;
    STDMETHOD(get_RegisterAsBrowser)(VARIANT_BOOL* pbRegister) PURE;
    STDMETHOD(put_RegisterAsBrowser)(VARIANT_BOOL bRegister) PURE;
    STDMETHOD(get_RegisterAsDropTarget)(VARIANT_BOOL* pbRegister) PURE;
    STDMETHOD(put_RegisterAsDropTarget)(VARIANT_BOOL bRegister) PURE;
    STDMETHOD(get_TheaterMode)(VARIANT_BOOL* pbRegister) PURE;
    STDMETHOD(put_TheaterMode)(VARIANT_BOOL bRegister) PURE;
    STDMETHOD(get_AddressBar)(VARIANT_BOOL* Value) PURE;
    STDMETHOD(put_AddressBar)(VARIANT_BOOL Value) PURE;
    STDMETHOD(get_Resizable)(VARIANT_BOOL* Value) PURE;
    STDMETHOD(put_Resizable)(VARIANT_BOOL Value) PURE;

protected:
    ~IWebBrowser2() = default;
};
