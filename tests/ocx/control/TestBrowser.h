// The browser's side of the control, as the tests play it: a client site, the document that is
// its container, the page's script object with a set of global functions, and the service
// chain to the top-level web browser. Each object records what the control asked of it.
// The objects count references but belong to the test that made them: a count going back to
// where it started shows that the control let go of everything it took.
#pragma once

#include "com/Dispatch.h"
#include "hosting/ExDisp.h"
#include "hosting/MsHtml.h"
#include "hosting/OleIdl.h"
#include "hosting/ServProv.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The page's script: global functions known by name (compared exactly, as script does).
class TestScript final : public IDispatch {
public:
    // Defines (or redefines) a function; its body runs when the control calls it.
    void Define(const std::string& utf8Name, std::function<void()> body = {});

    struct Lookup {
        std::string name; // UTF-8
        UINT count;
        LCID lcid;
        bool nullIid;
    };
    struct Invocation {
        std::string name;
        LCID lcid;
        WORD flags;
        UINT args;
        UINT namedArgs;
        bool withResult;
        bool withExcepInfo;
        bool withArgErr;
        bool nullIid;
    };
    std::vector<Lookup> lookups;
    std::vector<Invocation> invocations;
    // The names of the functions called, in order.
    std::vector<std::string> Calls() const;
    ULONG Refs() const { return m_refs; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override;

private:
    struct Function {
        std::string name;
        std::function<void()> body;
    };
    std::map<DISPID, Function> m_functions;
    ULONG m_refs = 0;
};

// The container of the control's site. As in the browser it is also the HTML document, unless
// made as a plain container; its script may be missing.
class TestDocument final : public IOleContainer, public IHTMLDocument {
public:
    explicit TestDocument(TestScript* script, bool htmlDocument = true)
        : m_script(script), m_htmlDocument(htmlDocument) {}
    ULONG Refs() const { return m_refs; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker** ppmkOut) override;
    STDMETHODIMP EnumObjects(DWORD, IEnumUnknown** ppenum) override;
    STDMETHODIMP LockContainer(BOOL) override { return S_OK; }
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override;
    STDMETHODIMP get_Script(IDispatch** p) override;

private:
    TestScript* m_script;
    bool m_htmlDocument;
    ULONG m_refs = 0;
};

// The web browser object: it records full-screen requests and keeps the state they set.
class TestWebBrowser final : public IWebBrowser2 {
public:
    std::vector<VARIANT_BOOL> fullScreenRequests;
    bool fullScreen = false;
    ULONG Refs() const { return m_refs; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP get_FullScreen(VARIANT_BOOL* pbFullScreen) override;
    STDMETHODIMP put_FullScreen(VARIANT_BOOL bFullScreen) override;

#define TEST_BROWSER_NOT_IMPLEMENTED(name, ...)                                                    \
    STDMETHODIMP name(__VA_ARGS__) override {                                                      \
        return E_NOTIMPL;                                                                          \
    }
    TEST_BROWSER_NOT_IMPLEMENTED(GetTypeInfoCount, UINT*)
    TEST_BROWSER_NOT_IMPLEMENTED(GetTypeInfo, UINT, LCID, ITypeInfo**)
    TEST_BROWSER_NOT_IMPLEMENTED(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
    TEST_BROWSER_NOT_IMPLEMENTED(Invoke, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                 EXCEPINFO*, UINT*)
    TEST_BROWSER_NOT_IMPLEMENTED(GoBack)
    TEST_BROWSER_NOT_IMPLEMENTED(GoForward)
    TEST_BROWSER_NOT_IMPLEMENTED(GoHome)
    TEST_BROWSER_NOT_IMPLEMENTED(GoSearch)
    TEST_BROWSER_NOT_IMPLEMENTED(Navigate, BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
    TEST_BROWSER_NOT_IMPLEMENTED(Refresh)
    TEST_BROWSER_NOT_IMPLEMENTED(Refresh2, VARIANT*)
    TEST_BROWSER_NOT_IMPLEMENTED(Stop)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Application, IDispatch**)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Parent, IDispatch**)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Container, IDispatch**)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Document, IDispatch**)
    TEST_BROWSER_NOT_IMPLEMENTED(get_TopLevelContainer, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Type, BSTR*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Left, LONG*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_Left, LONG)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Top, LONG*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_Top, LONG)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Width, LONG*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_Width, LONG)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Height, LONG*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_Height, LONG)
    TEST_BROWSER_NOT_IMPLEMENTED(get_LocationName, BSTR*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_LocationURL, BSTR*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Busy, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(Quit)
    TEST_BROWSER_NOT_IMPLEMENTED(ClientToWindow, int*, int*)
    TEST_BROWSER_NOT_IMPLEMENTED(PutProperty, BSTR, VARIANT)
    TEST_BROWSER_NOT_IMPLEMENTED(GetProperty, BSTR, VARIANT*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Name, BSTR*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_HWND, SHANDLE_PTR*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_FullName, BSTR*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Path, BSTR*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Visible, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_Visible, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(get_StatusBar, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_StatusBar, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(get_StatusText, BSTR*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_StatusText, BSTR)
    TEST_BROWSER_NOT_IMPLEMENTED(get_ToolBar, int*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_ToolBar, int)
    TEST_BROWSER_NOT_IMPLEMENTED(get_MenuBar, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_MenuBar, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(Navigate2, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*)
    TEST_BROWSER_NOT_IMPLEMENTED(QueryStatusWB, OLECMDID, OLECMDF*)
    TEST_BROWSER_NOT_IMPLEMENTED(ExecWB, OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*)
    TEST_BROWSER_NOT_IMPLEMENTED(ShowBrowserBar, VARIANT*, VARIANT*, VARIANT*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_ReadyState, READYSTATE*)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Offline, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_Offline, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Silent, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_Silent, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(get_RegisterAsBrowser, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_RegisterAsBrowser, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(get_RegisterAsDropTarget, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_RegisterAsDropTarget, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(get_TheaterMode, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_TheaterMode, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(get_AddressBar, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_AddressBar, VARIANT_BOOL)
    TEST_BROWSER_NOT_IMPLEMENTED(get_Resizable, VARIANT_BOOL*)
    TEST_BROWSER_NOT_IMPLEMENTED(put_Resizable, VARIANT_BOOL)
#undef TEST_BROWSER_NOT_IMPLEMENTED

private:
    ULONG m_refs = 0;
};

// One QueryService request as a provider saw it.
struct ServiceRequest {
    GUID service;
    GUID iid;
};

// The top-level browser's service provider: it serves the web browser object, when there is
// one, as SID_SWebBrowserApp with IWebBrowser2.
class TestTopLevelBrowser final : public IServiceProvider {
public:
    explicit TestTopLevelBrowser(TestWebBrowser* browser) : m_browser(browser) {}
    std::vector<ServiceRequest> requests;
    ULONG Refs() const { return m_refs; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP QueryService(REFGUID guidService, REFIID riid, void** ppv) override;

private:
    TestWebBrowser* m_browser;
    ULONG m_refs = 0;
};

// The control's client site. Without a document GetContainer fails; without services the site
// offers no IServiceProvider; without a top-level browser its provider serves nothing.
class TestClientSite final : public IOleClientSite, public IServiceProvider {
public:
    TestClientSite(TestDocument* document, TestTopLevelBrowser* topLevel, bool services = true)
        : m_document(document), m_topLevel(topLevel), m_services(services) {}
    std::vector<ServiceRequest> requests;
    ULONG Refs() const { return m_refs; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** ppmk) override;
    STDMETHODIMP GetContainer(IOleContainer** ppContainer) override;
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    STDMETHODIMP QueryService(REFGUID guidService, REFIID riid, void** ppv) override;

private:
    TestDocument* m_document;
    TestTopLevelBrowser* m_topLevel;
    bool m_services;
    ULONG m_refs = 0;
};

// A whole browser page around one control: site, document, script and browser.
struct TestPage {
    TestScript script;
    TestDocument document{&script};
    TestWebBrowser browser;
    TestTopLevelBrowser topLevel{&browser};
    TestClientSite site{&document, &topLevel};
};

} // namespace testsupport
