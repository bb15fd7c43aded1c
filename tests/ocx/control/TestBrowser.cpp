/*
 * Plays the browser around a hosted control: each object answers the few interfaces its
 * QueryInterface names and refuses the rest. Two paths start at the client site: GetContainer
 * leads to the document and on to its script, and QueryService leads to the top-level browser and
 * on to the web browser object. Whichever object is handed out takes the new reference, and the
 * caller owes the Release. The script, the web browser and both service providers note what was
 * asked of them, so a test can compare it afterwards.
 */
#include "TestBrowser.h"

#include "win32/CodePage.h"

namespace testsupport {

namespace {

// Stores the address exactly as the caller typed it, so a class with two interface bases has to
// cast to the wanted one before calling; otherwise the void pointer would hold the address of the
// whole object.
template <class T> HRESULT Hand(T* object, void** ppv) {
    *ppv = object;
    object->AddRef();
    return S_OK;
}

// Clears the out pointer along with the failure, as COM expects of QueryInterface, so no stale
// pointer is left behind.
HRESULT Refuse(void** ppv) {
    *ppv = nullptr;
    return E_NOINTERFACE;
}

} // namespace

// A name already known only gets a new body and keeps its DISPID, so an id the control looked up
// earlier runs the new body.
void TestScript::Define(const std::string& utf8Name, std::function<void()> body) {
    for (auto& entry : m_functions) {
        if (entry.second.name == utf8Name) {
            entry.second.body = std::move(body);
            return;
        }
    }
    // Entries are never removed, so the map's size gives an unused id: 1000 for the first
    // function, 1001 for the second.
    DISPID id = 1000 + static_cast<DISPID>(m_functions.size());
    m_functions[id] = Function{utf8Name, std::move(body)};
}

std::vector<std::string> TestScript::Calls() const {
    std::vector<std::string> names;
    for (const Invocation& call : invocations)
        names.push_back(call.name);
    return names;
}

STDMETHODIMP TestScript::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IDispatch)
        return Hand(this, ppv);
    return Refuse(ppv);
}

STDMETHODIMP TestScript::GetTypeInfoCount(UINT* pctinfo) {
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP TestScript::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

// Notes the lookup even when it fails. Only the first name can match a function; further names
// would be argument names, so a call with two names may fill the first id and still return
// DISP_E_UNKNOWNNAME.
STDMETHODIMP TestScript::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                       DISPID* rgDispId) {
    std::string name = cNames > 0 ? platform::WideToUtf8(rgszNames[0]) : std::string();
    lookups.push_back({name, cNames, lcid, riid == IID_NULL});
    for (UINT i = 0; i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    for (const auto& entry : m_functions) {
        if (cNames > 0 && entry.second.name == name) {
            rgDispId[0] = entry.first;
            return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP TestScript::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                UINT* puArgErr) {
    // An unknown id fails before anything is noted, so invocations holds only calls that reached a
    // defined function.
    auto found = m_functions.find(dispIdMember);
    if (found == m_functions.end())
        return DISP_E_MEMBERNOTFOUND;
    // Noted before the body runs, so a call made from inside the body comes after the one that
    // caused it.
    invocations.push_back({found->second.name, lcid, wFlags, pDispParams ? pDispParams->cArgs : 0u,
                           pDispParams ? pDispParams->cNamedArgs : 0u, pVarResult != nullptr,
                           pExcepInfo != nullptr, puArgErr != nullptr, riid == IID_NULL});
    // The body may redefine functions: run a copy.
    std::function<void()> body = found->second.body;
    if (body)
        body();
    return S_OK;
}

// Both bases carry an IUnknown, so identity is settled on the IOleContainer one. IDispatch comes
// from the IHTMLDocument side, which is why a plain container refuses it too.
STDMETHODIMP TestDocument::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IOleContainer || riid == IID_IParseDisplayName)
        return Hand(static_cast<IOleContainer*>(this), ppv);
    if (m_htmlDocument && (riid == IID_IHTMLDocument || riid == IID_IDispatch))
        return Hand(static_cast<IHTMLDocument*>(this), ppv);
    return Refuse(ppv);
}

STDMETHODIMP TestDocument::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker** ppmkOut) {
    *ppmkOut = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TestDocument::EnumObjects(DWORD, IEnumUnknown** ppenum) {
    *ppenum = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TestDocument::GetTypeInfoCount(UINT* pctinfo) {
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP TestDocument::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP TestDocument::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP TestDocument::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                  UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP TestDocument::get_Script(IDispatch** p) {
    *p = nullptr;
    if (!m_script)
        return E_FAIL;
    return Hand(static_cast<IDispatch*>(m_script), reinterpret_cast<void**>(p));
}

STDMETHODIMP TestWebBrowser::QueryInterface(REFIID riid, void** ppv) {
    // These interfaces form one inheritance chain, so a single pointer serves them all.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWebBrowser ||
        riid == IID_IWebBrowserApp || riid == IID_IWebBrowser2)
        return Hand(this, ppv);
    return Refuse(ppv);
}

STDMETHODIMP TestWebBrowser::get_FullScreen(VARIANT_BOOL* pbFullScreen) {
    *pbFullScreen = fullScreen ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP TestWebBrowser::put_FullScreen(VARIANT_BOOL bFullScreen) {
    // The raw value is kept before it is reduced to a bool: a test can tell VARIANT_TRUE (-1) from
    // 1, though both turn full screen on.
    fullScreenRequests.push_back(bFullScreen);
    fullScreen = bFullScreen != 0;
    return S_OK;
}

STDMETHODIMP TestTopLevelBrowser::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IServiceProvider)
        return Hand(this, ppv);
    return Refuse(ppv);
}

STDMETHODIMP TestTopLevelBrowser::QueryService(REFGUID guidService, REFIID riid, void** ppv) {
    requests.push_back({guidService, riid});
    // The browser decides about the interface and counts the reference, not this provider.
    if (m_browser && guidService == SID_SWebBrowserApp)
        return m_browser->QueryInterface(riid, ppv);
    return Refuse(ppv);
}

STDMETHODIMP TestClientSite::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IOleClientSite)
        return Hand(static_cast<IOleClientSite*>(this), ppv);
    if (m_services && riid == IID_IServiceProvider)
        return Hand(static_cast<IServiceProvider*>(this), ppv);
    return Refuse(ppv);
}

STDMETHODIMP TestClientSite::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
    *ppmk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TestClientSite::GetContainer(IOleContainer** ppContainer) {
    *ppContainer = nullptr;
    if (!m_document)
        return E_NOINTERFACE;
    return Hand(static_cast<IOleContainer*>(m_document), reinterpret_cast<void**>(ppContainer));
}

STDMETHODIMP TestClientSite::QueryService(REFGUID guidService, REFIID riid, void** ppv) {
    requests.push_back({guidService, riid});
    // SID_SWebBrowserApp is refused here: the control has to fetch the top-level provider first
    // and ask that one.
    if (m_topLevel && guidService == SID_STopLevelBrowser)
        return m_topLevel->QueryInterface(riid, ppv);
    return Refuse(ppv);
}

} // namespace testsupport
