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
