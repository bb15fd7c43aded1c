// The page's document as its embedded objects reach it: IHTMLDocument, whose get_Script gives
// the page's script object. It is part of the page's container (one COM identity): its
// IUnknown methods are the container's.
#pragma once

#include "com/ComPtr.h"
#include "com/NamelessDispatch.h"
#include "hosting/MsHtml.h"

namespace host {

class HtmlDocument final : public platform::NamelessDispatch<IHTMLDocument> {
public:
    // outer is the container that this document is part of (not counted).
    explicit HtmlDocument(IUnknown* outer) : m_outer(outer) {}
    ~HtmlDocument();

    // The script object get_Script hands out (counted; null: none, as after unloading).
    void SetScript(IDispatch* script);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IDispatch has no type information and no names: the document is used through its
    // vtable.
    // E_FAIL with null when the page has no script object (any more).
    STDMETHODIMP get_Script(IDispatch** p) override;

private:
    IUnknown* m_outer;
    platform::ComPtr<IDispatch> m_script;
};

} // namespace host
