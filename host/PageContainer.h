// The page as the container of its embedded objects: IOleContainer, and (as one object with
// it) the HTML document. A client site's GetContainer leads here; QueryInterface for
// IID_IHTMLDocument (or IDispatch) gives the document.
//
// Page thread only.
#pragma once

#include "HtmlDocument.h"

#include "com/ComPtr.h"
#include "com/ComObject.h"
#include "hosting/OleIdl.h"

#include <vector>

namespace host {

class PageContainer final : public platform::ComObject<IOleContainer> {
public:
    // One reference, the caller's.
    PageContainer();

    HtmlDocument& Document() { return m_document; }
    // An object embedded in the page, for EnumObjects (counted until Detach).
    void AddObject(IUnknown* object);
    // The page is unloading: the objects and the script object are let go.
    void Detach();

    // Display names are not parsed: the page has no monikers.
    STDMETHODIMP ParseDisplayName(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten,
                                  IMoniker** ppmkOut) override;
    // The embedded objects (all of them are embeddings; links and others there are none).
    STDMETHODIMP EnumObjects(DWORD grfFlags, IEnumUnknown** ppenum) override;
    STDMETHODIMP LockContainer(BOOL fLock) override;

private:
    ~PageContainer() override;
    // IOleContainer, and the document for IID_IHTMLDocument and IID_IDispatch.
    void* FindInterface(REFIID riid) override;

    HtmlDocument m_document;
    std::vector<platform::ComPtr<IUnknown>> m_objects;
    LONG m_locks = 0;
};

} // namespace host
