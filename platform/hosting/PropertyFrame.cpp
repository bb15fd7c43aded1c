// OleCreatePropertyFrame over the UI service: one modal dialog holding every page's content
// and the frame's OK, Cancel and Apply buttons.
#include "hosting/PropertyFrame.h"

#include "com/ClassObject.h"
#include "com/SimpleObject.h"
#include "com/TaskMem.h"
#include "win32/CodePage.h"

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

platform::DialogItem Button(int id, const char* text, DWORD extraStyle) {
    platform::DialogItem item;
    item.id = id;
    item.className = "BUTTON";
    item.text = text;
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | extraStyle;
    return item;
}

} // namespace

extern "C" HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT, UINT, LPCOLESTR lpszCaption,
                                          ULONG cObjects, LPUNKNOWN* ppUnk, ULONG cPages,
                                          LPCLSID pPageClsID, LCID lcid, DWORD, LPVOID) {
    if ((cObjects && !ppUnk) || (cPages && !pPageClsID))
        return E_POINTER;
    auto* site = new (std::nothrow) PageSite(lcid);
    if (!site)
        return E_OUTOFMEMORY;

    std::vector<IPropertyPage*> pages;
    platform::DialogRequest request;
    request.title = lpszCaption ? platform::WideToUtf8(lpszCaption) : std::string();
    request.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    request.owner = hwndOwner;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < cPages && SUCCEEDED(hr); ++i) {
        IPropertyPage* page = nullptr;
        hr = CoCreateInstance(pPageClsID[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                              reinterpret_cast<void**>(&page));
        if (FAILED(hr))
            break;
        pages.push_back(page);
        page->SetPageSite(site);
        hr = page->SetObjects(cObjects, ppUnk);
        if (FAILED(hr))
            break;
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
            break;
        page->Show(SW_SHOW);
        platform::IPageContent* content = nullptr;
        if (SUCCEEDED(page->QueryInterface(platform::IID_IPageContent,
                                           reinterpret_cast<void**>(&content)))) {
            content->GetContentItems(&request.items);
            content->Release();
        }
    }

    if (SUCCEEDED(hr)) {
        request.items.push_back(Button(IDOK, "OK", 0x1 /* BS_DEFPUSHBUTTON */));
        request.items.push_back(Button(IDCANCEL, "Cancel", 0));
        request.items.push_back(Button(ID_APPLY_NOW, "&Apply", 0));
        for (;;) {
            INT_PTR answer = platform::GetUiService()->ShowDialog(request);
            if (answer != IDOK && answer != ID_APPLY_NOW)
                break;
            for (IPropertyPage* page : pages)
                page->Apply();
            if (answer == IDOK)
                break;
        }
    }

    for (IPropertyPage* page : pages) {
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->Release();
    }
    site->Release();
    return hr;
}
