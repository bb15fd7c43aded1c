// OleCreatePropertyFrame over the UI service: one modal dialog holding every page's content
// and the frame's OK, Cancel and Apply buttons.
#include "hosting/PropertyFrame.h"

#include "com/Alloc.h"
#include "com/ClassObject.h"
#include "com/ComPtr.h"
#include "com/SimpleObject.h"
#include "com/TaskMem.h"
#include "win32/CodePage.h"

#include <new>
#include <string>
#include <vector>

namespace {

class PageSite final : public platform::SimpleObject<IPropertyPageSite, IID_IPropertyPageSite> {
public:
    explicit PageSite(LCID lcid) : m_lcid(lcid) {}
    virtual ~PageSite() = default;
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
        if (!pLocaleID)
            return E_POINTER;
        *pLocaleID = m_lcid;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override {
        if (ppUnk)
            *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    LCID m_lcid;
};

std::string TakeTaskString(LPOLESTR text) {
    if (!text)
        return std::string();
    std::string utf8 = platform::WideToUtf8(text);
    CoTaskMemFree(text);
    return utf8;
}

// The frame's pages: each is deactivated and let go of its objects and site before it is
// released, on every path out of the frame.
struct FramePages {
    std::vector<platform::ComPtr<IPropertyPage>> pages;
    ~FramePages() {
        for (const platform::ComPtr<IPropertyPage>& page : pages) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            page->SetPageSite(nullptr);
        }
    }
};

platform::DialogItem Button(int id, const char* text, DWORD extraStyle) {
    platform::DialogItem item;
    item.id = id;
    item.className = "BUTTON";
    item.text = text;
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | extraStyle;
    return item;
}

HRESULT RunFrame(HWND hwndOwner, LPCOLESTR lpszCaption, ULONG cObjects, LPUNKNOWN* ppUnk,
                 ULONG cPages, LPCLSID pPageClsID, IPropertyPageSite* site, FramePages& frame) {
    platform::DialogRequest request;
    request.title = lpszCaption ? platform::WideToUtf8(lpszCaption) : std::string();
    request.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    request.owner = hwndOwner;
    frame.pages.reserve(cPages);
    for (ULONG i = 0; i < cPages; ++i) {
        platform::ComPtr<IPropertyPage> page;
        HRESULT hr = CoCreateInstance(pPageClsID[i], nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IPropertyPage, page.PutVoid());
        if (FAILED(hr))
            return hr;
        frame.pages.push_back(page);
        page->SetPageSite(site);
        hr = page->SetObjects(cObjects, ppUnk);
        if (FAILED(hr))
            return hr;
        PROPPAGEINFO info{};
        info.cb = sizeof(info);
        RECT rect{0, 0, 0, 0};
        if (SUCCEEDED(page->GetPageInfo(&info))) {
            rect.right = info.size.cx;
            rect.bottom = info.size.cy;
            // The page's tab.
            platform::DialogItem tab;
            tab.id = -1;
            tab.className = "STATIC";
            tab.text = TakeTaskString(info.pszTitle);
            tab.style = WS_CHILD | WS_VISIBLE;
            request.items.push_back(tab);
            TakeTaskString(info.pszDocString);
            TakeTaskString(info.pszHelpFile);
        }
        hr = page->Activate(hwndOwner, &rect, TRUE);
        if (FAILED(hr))
            return hr;
        page->Show(SW_SHOW);
        platform::ComPtr<platform::IPageContent> content =
            page.As<platform::IPageContent>(platform::IID_IPageContent);
        if (content)
            content->GetContentItems(&request.items);
    }

    request.items.push_back(Button(IDOK, "OK", 0x1 /* BS_DEFPUSHBUTTON */));
    request.items.push_back(Button(IDCANCEL, "Cancel", 0));
    request.items.push_back(Button(ID_APPLY_NOW, "&Apply", 0));
    for (;;) {
        INT_PTR answer = platform::GetUiService()->ShowDialog(request);
        if (answer != IDOK && answer != ID_APPLY_NOW)
            break;
        for (const platform::ComPtr<IPropertyPage>& page : frame.pages)
            page->Apply();
        if (answer == IDOK)
            break;
    }
    return S_OK;
}

} // namespace

extern "C" HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT, UINT, LPCOLESTR lpszCaption,
                                          ULONG cObjects, LPUNKNOWN* ppUnk, ULONG cPages,
                                          LPCLSID pPageClsID, LCID lcid, DWORD, LPVOID) {
    if ((cObjects && !ppUnk) || (cPages && !pPageClsID))
        return E_POINTER;
    auto site = platform::ComPtr<PageSite>::Adopt(new (platform::nothrow) PageSite(lcid));
    if (!site)
        return E_OUTOFMEMORY;
    FramePages frame;
    try {
        return RunFrame(hwndOwner, lpszCaption, cObjects, ppUnk, cPages, pPageClsID, site.Get(),
                        frame);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
