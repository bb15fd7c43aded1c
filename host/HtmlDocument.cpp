#include "HtmlDocument.h"

namespace host {

HtmlDocument::~HtmlDocument() {
    SetScript(nullptr);
}

void HtmlDocument::SetScript(IDispatch* script) {
    if (script)
        script->AddRef();
    IDispatch* old = m_script;
    m_script = script;
    if (old)
        old->Release();
}

STDMETHODIMP HtmlDocument::QueryInterface(REFIID riid, void** ppv) {
    return m_outer->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) HtmlDocument::AddRef() {
    return m_outer->AddRef();
}

STDMETHODIMP_(ULONG) HtmlDocument::Release() {
    return m_outer->Release();
}

STDMETHODIMP HtmlDocument::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP HtmlDocument::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo)
        *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP HtmlDocument::GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId) {
    if (!rgDispId)
        return E_POINTER;
    for (UINT i = 0; i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP HtmlDocument::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                  UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP HtmlDocument::get_Script(IDispatch** p) {
    if (!p)
        return E_POINTER;
    *p = m_script;
    if (!m_script)
        return E_FAIL;
    m_script->AddRef();
    return S_OK;
}

} // namespace host
