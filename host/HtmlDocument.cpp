#include "HtmlDocument.h"

namespace host {

HtmlDocument::~HtmlDocument() {
    SetScript(nullptr);
}

void HtmlDocument::SetScript(IDispatch* script) {
    m_script = platform::ComPtr<IDispatch>(script);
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
    m_script.CopyTo(p);
    return m_script ? S_OK : E_FAIL;
}

} // namespace host
