#include "ClientSite.h"

#include "HresultText.h"

#include "com/ComPtr.h"
#include "hosting/PropertyBag.h"
#include "win32/CodePage.h"
#include "win32/Window.h"

#include <cstdio>

namespace host {

ClientSite::ClientSite(std::string label, HWND window, const RECT& rect, PageContainer* container,
                       InPlaceFrame* frame, WebBrowser* browser)
    : m_label(std::move(label)), m_window(window), m_rect(rect), m_container(container),
      m_frame(frame), m_browser(browser) {}

ClientSite::~ClientSite() {
    Detach();
}

void ClientSite::Report(const char* step, HRESULT hr) const {
    std::fprintf(stderr, "[Object] %s: %s failed: %s\n", m_label.c_str(), step,
                 HresultText(hr).c_str());
    std::fflush(stderr);
}

void ClientSite::InitializeProperties(
    const std::vector<std::pair<std::string, std::string>>& params) {
    platform::ComPtr<IPersistPropertyBag> persistBag;
    m_object->QueryInterface(IID_IPersistPropertyBag, persistBag.PutVoid());
    if (persistBag) {
        HRESULT hr = S_OK;
        if (params.empty()) {
            hr = persistBag->InitNew();
        } else {
            platform::ComPtr<IPropertyBag> bag;
            hr = platform::CreateMemoryPropertyBag(bag.Put());
            for (size_t i = 0; SUCCEEDED(hr) && i < params.size(); ++i) {
                std::u16string name = platform::Utf8ToWide(params[i].first);
                std::u16string value = platform::Utf8ToWide(params[i].second);
                VARIANT text;
                VariantInit(&text);
                text.vt = VT_BSTR;
                text.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
                hr = text.bstrVal ? bag->Write(name.c_str(), &text) : E_OUTOFMEMORY;
                VariantClear(&text);
            }
            if (SUCCEEDED(hr))
                hr = persistBag->Load(bag.Get(), nullptr);
        }
        if (FAILED(hr))
            Report(params.empty() ? "IPersistPropertyBag::InitNew" : "IPersistPropertyBag::Load",
                   hr);
        return;
    }
    platform::ComPtr<IPersistStreamInit> persistStream;
    m_object->QueryInterface(IID_IPersistStreamInit, persistStream.PutVoid());
    if (persistStream) {
        HRESULT hr = persistStream->InitNew();
        if (FAILED(hr))
            Report("IPersistStreamInit::InitNew", hr);
    }
}

void ClientSite::Embed(IUnknown* object,
                       const std::vector<std::pair<std::string, std::string>>& params) {
    m_object = platform::ComPtr<IUnknown>(object);
    m_container->AddObject(object);
    m_object->QueryInterface(IID_IOleObject, m_oleObject.PutVoid());

    DWORD misc = 0;
    if (m_oleObject && FAILED(m_oleObject->GetMiscStatus(DVASPECT_CONTENT, &misc)))
        misc = 0;
    const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
    HRESULT hr = S_OK;
    if (m_oleObject && siteFirst && FAILED(hr = m_oleObject->SetClientSite(this)))
        Report("IOleObject::SetClientSite", hr);
    InitializeProperties(params);
    if (m_oleObject && !siteFirst && FAILED(hr = m_oleObject->SetClientSite(this)))
        Report("IOleObject::SetClientSite", hr);
    if (!m_oleObject)
        return;
    RECT rect = m_rect;
    hr = m_oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_window, &rect);
    if (FAILED(hr))
        Report("in-place activation", hr);
}

IDispatch* ClientSite::ObjectDispatch() {
    IDispatch* dispatch = nullptr;
    if (m_object)
        m_object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    return dispatch;
}

void ClientSite::CloseObject() {
    if (!m_oleObject)
        return;
    m_oleObject->Close(OLECLOSE_NOSAVE);
    m_oleObject->SetClientSite(nullptr);
}

void ClientSite::Detach() {
    m_oleObject.Reset();
    m_object.Reset();
    m_container.Reset();
    m_frame.Reset();
    m_browser.Reset();
    m_window = nullptr;
}

void* ClientSite::FindInterface(REFIID riid) {
    if (riid == IID_IOleClientSite)
        return static_cast<IOleClientSite*>(this);
    if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
        return static_cast<IOleInPlaceSite*>(this);
    if (riid == IID_IServiceProvider)
        return static_cast<IServiceProvider*>(this);
    return nullptr;
}

// The page keeps nothing of its objects' state.
STDMETHODIMP ClientSite::SaveObject() {
    return E_NOTIMPL;
}

STDMETHODIMP ClientSite::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
    if (ppmk)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ClientSite::GetContainer(IOleContainer** ppContainer) {
    if (!ppContainer)
        return E_POINTER;
    *ppContainer = m_container.Get();
    if (!m_container)
        return E_NOINTERFACE;
    m_container->AddRef();
    return S_OK;
}

STDMETHODIMP ClientSite::ShowObject() {
    return S_OK;
}

STDMETHODIMP ClientSite::OnShowWindow(BOOL) {
    return S_OK;
}

STDMETHODIMP ClientSite::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

STDMETHODIMP ClientSite::GetWindow(HWND* phwnd) {
    if (!phwnd)
        return E_POINTER;
    *phwnd = m_window;
    return m_window ? S_OK : E_FAIL;
}

STDMETHODIMP ClientSite::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP ClientSite::CanInPlaceActivate() {
    return m_window ? S_OK : S_FALSE;
}

STDMETHODIMP ClientSite::OnInPlaceActivate() {
    m_inPlaceActive = true;
    return S_OK;
}

STDMETHODIMP ClientSite::OnUIActivate() {
    return S_OK;
}

STDMETHODIMP ClientSite::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                          LPRECT lprcPosRect, LPRECT lprcClipRect,
                                          LPOLEINPLACEFRAMEINFO lpFrameInfo) {
    if (!ppFrame || !ppDoc || !lprcPosRect || !lprcClipRect || !lpFrameInfo)
        return E_POINTER;
    *ppFrame = nullptr;
    // The document window is the frame window: no separate one.
    *ppDoc = nullptr;
    if (!m_frame || !m_window)
        return E_FAIL;
    *ppFrame = m_frame.Get();
    m_frame->AddRef();
    *lprcPosRect = m_rect;
    if (!GetClientRect(m_window, lprcClipRect))
        *lprcClipRect = m_rect;
    lpFrameInfo->fMDIApp = FALSE;
    lpFrameInfo->hwndFrame = m_window;
    lpFrameInfo->haccel = nullptr;
    lpFrameInfo->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP ClientSite::Scroll(SIZE) {
    return S_FALSE;
}

STDMETHODIMP ClientSite::OnUIDeactivate(BOOL) {
    return S_OK;
}

STDMETHODIMP ClientSite::OnInPlaceDeactivate() {
    m_inPlaceActive = false;
    return S_OK;
}

STDMETHODIMP ClientSite::DiscardUndoState() {
    return S_OK;
}

STDMETHODIMP ClientSite::DeactivateAndUndo() {
    platform::ComPtr<IOleInPlaceObject> inPlace;
    if (m_object)
        m_object->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid());
    if (!inPlace)
        return E_NOINTERFACE;
    return inPlace->InPlaceDeactivate();
}

STDMETHODIMP ClientSite::OnPosRectChange(LPCRECT lprcPosRect) {
    if (!lprcPosRect)
        return E_POINTER;
    m_rect = *lprcPosRect;
    platform::ComPtr<IOleInPlaceObject> inPlace;
    if (m_object)
        m_object->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid());
    if (inPlace) {
        RECT clip = m_rect;
        if (m_window)
            GetClientRect(m_window, &clip);
        inPlace->SetObjectRects(&m_rect, &clip);
    }
    return S_OK;
}

STDMETHODIMP ClientSite::QueryService(REFGUID guidService, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!m_browser)
        return E_NOINTERFACE;
    return m_browser->QueryService(guidService, riid, ppv);
}

} // namespace host
