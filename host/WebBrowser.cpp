#include "WebBrowser.h"

#include "win32/CodePage.h"
#include "win32/Module.h"
#include "win32/Window.h"

#include <cstdio>

namespace host {

namespace {

HRESULT ReturnString(const std::u16string& text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ReturnBool(bool value, VARIANT_BOOL* out) {
    if (!out)
        return E_POINTER;
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT NullDispatch(IDispatch** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

} // namespace

WebBrowser::WebBrowser(HWND window, IDispatch* document, std::string url, std::string title,
                       std::function<void()> quit)
    : m_window(window), m_document(document), m_url(std::move(url)), m_title(std::move(title)),
      m_quit(std::move(quit)) {}

void WebBrowser::Detach() {
    m_window = nullptr;
    m_document = nullptr;
    m_quit = nullptr;
    m_fullScreenRequest = nullptr;
}

void* WebBrowser::FindInterface(REFIID riid) {
    if (riid == IID_IDispatch || riid == IID_IWebBrowser || riid == IID_IWebBrowserApp ||
        riid == IID_IWebBrowser2)
        return static_cast<IWebBrowser2*>(this);
    if (riid == IID_IServiceProvider)
        return static_cast<IServiceProvider*>(this);
    return nullptr;
}

STDMETHODIMP WebBrowser::QueryService(REFGUID guidService, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (guidService == SID_STopLevelBrowser || guidService == SID_SWebBrowserApp ||
        guidService == IID_IWebBrowser2)
        return QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

STDMETHODIMP WebBrowser::GoBack() {
    return E_FAIL;
}
STDMETHODIMP WebBrowser::GoForward() {
    return E_FAIL;
}
STDMETHODIMP WebBrowser::GoHome() {
    return E_NOTIMPL;
}
STDMETHODIMP WebBrowser::GoSearch() {
    return E_NOTIMPL;
}
STDMETHODIMP WebBrowser::Navigate(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    return E_NOTIMPL;
}
STDMETHODIMP WebBrowser::Refresh() {
    return E_NOTIMPL;
}
STDMETHODIMP WebBrowser::Refresh2(VARIANT*) {
    return E_NOTIMPL;
}
STDMETHODIMP WebBrowser::Stop() {
    return S_OK;
}

STDMETHODIMP WebBrowser::get_Application(IDispatch** ppDisp) {
    if (!ppDisp)
        return E_POINTER;
    *ppDisp = static_cast<IWebBrowser2*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP WebBrowser::get_Parent(IDispatch** ppDisp) {
    return get_Application(ppDisp);
}
STDMETHODIMP WebBrowser::get_Container(IDispatch** ppDisp) {
    return NullDispatch(ppDisp);
}

STDMETHODIMP WebBrowser::get_Document(IDispatch** ppDisp) {
    if (!ppDisp)
        return E_POINTER;
    *ppDisp = m_document;
    if (!m_document)
        return E_FAIL;
    m_document->AddRef();
    return S_OK;
}

STDMETHODIMP WebBrowser::get_TopLevelContainer(VARIANT_BOOL* pBool) {
    return ReturnBool(true, pBool);
}

STDMETHODIMP WebBrowser::get_Type(BSTR* Type) {
    return ReturnString(u"HTML Document", Type);
}

HRESULT WebBrowser::GetRect(RECT* rect) {
    if (!m_window || !GetWindowRect(m_window, rect))
        return E_FAIL;
    return S_OK;
}

HRESULT WebBrowser::GetRectPart(LONG* out, LONG (*part)(const RECT&)) {
    if (!out)
        return E_POINTER;
    RECT rect;
    HRESULT hr = GetRect(&rect);
    *out = SUCCEEDED(hr) ? part(rect) : 0;
    return hr;
}

STDMETHODIMP WebBrowser::get_Left(LONG* pl) {
    return GetRectPart(pl, [](const RECT& rect) { return rect.left; });
}

STDMETHODIMP WebBrowser::get_Top(LONG* pl) {
    return GetRectPart(pl, [](const RECT& rect) { return rect.top; });
}

STDMETHODIMP WebBrowser::get_Width(LONG* pl) {
    return GetRectPart(pl, [](const RECT& rect) { return rect.right - rect.left; });
}

STDMETHODIMP WebBrowser::get_Height(LONG* pl) {
    return GetRectPart(pl, [](const RECT& rect) { return rect.bottom - rect.top; });
}

STDMETHODIMP WebBrowser::put_Left(LONG Left) {
    RECT rect;
    if (FAILED(GetRect(&rect)))
        return E_FAIL;
    return SetWindowPos(m_window, nullptr, Left, rect.top, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? S_OK
               : E_FAIL;
}

STDMETHODIMP WebBrowser::put_Top(LONG Top) {
    RECT rect;
    if (FAILED(GetRect(&rect)))
        return E_FAIL;
    return SetWindowPos(m_window, nullptr, rect.left, Top, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? S_OK
               : E_FAIL;
}

STDMETHODIMP WebBrowser::put_Width(LONG Width) {
    RECT rect;
    if (FAILED(GetRect(&rect)))
        return E_FAIL;
    return SetWindowPos(m_window, nullptr, 0, 0, Width, rect.bottom - rect.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? S_OK
               : E_FAIL;
}

STDMETHODIMP WebBrowser::put_Height(LONG Height) {
    RECT rect;
    if (FAILED(GetRect(&rect)))
        return E_FAIL;
    return SetWindowPos(m_window, nullptr, 0, 0, rect.right - rect.left, Height,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? S_OK
               : E_FAIL;
}

STDMETHODIMP WebBrowser::get_LocationName(BSTR* LocationName) {
    return ReturnString(platform::Utf8ToWide(m_title.empty() ? m_url : m_title), LocationName);
}

STDMETHODIMP WebBrowser::get_LocationURL(BSTR* LocationURL) {
    return ReturnString(platform::Utf8ToWide(m_url), LocationURL);
}

STDMETHODIMP WebBrowser::get_Busy(VARIANT_BOOL* pBool) {
    return ReturnBool(m_readyState != READYSTATE_COMPLETE, pBool);
}

STDMETHODIMP WebBrowser::Quit() {
    if (!m_quit)
        return E_FAIL;
    m_quit();
    return S_OK;
}

STDMETHODIMP WebBrowser::ClientToWindow(int* pcx, int* pcy) {
    // The page's window has no frame: client and window sizes are the same.
    return pcx && pcy ? S_OK : E_POINTER;
}

STDMETHODIMP WebBrowser::PutProperty(BSTR, VARIANT) {
    return E_NOTIMPL;
}

STDMETHODIMP WebBrowser::GetProperty(BSTR, VARIANT* pvtValue) {
    if (!pvtValue)
        return E_POINTER;
    VariantInit(pvtValue);
    return E_NOTIMPL;
}

STDMETHODIMP WebBrowser::get_Name(BSTR* Name) {
    return ReturnString(u"sonavel-host", Name);
}

STDMETHODIMP WebBrowser::get_HWND(SHANDLE_PTR* pHWND) {
    if (!pHWND)
        return E_POINTER;
    *pHWND = reinterpret_cast<SHANDLE_PTR>(m_window);
    return m_window ? S_OK : E_FAIL;
}

STDMETHODIMP WebBrowser::get_FullName(BSTR* FullName) {
    char path[4096];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    return ReturnString(platform::AnsiToWide(std::string(path, length)), FullName);
}

STDMETHODIMP WebBrowser::get_Path(BSTR* Path) {
    char path[4096];
    std::string full(path, GetModuleFileNameA(nullptr, path, sizeof(path)));
    size_t slash = full.find_last_of('/');
    return ReturnString(
        platform::AnsiToWide(full.substr(0, slash == std::string::npos ? 0 : slash + 1)), Path);
}

STDMETHODIMP WebBrowser::get_Visible(VARIANT_BOOL* pBool) {
    return ReturnBool(m_visible, pBool);
}

STDMETHODIMP WebBrowser::put_Visible(VARIANT_BOOL Value) {
    m_visible = Value != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_StatusBar(VARIANT_BOOL* pBool) {
    return ReturnBool(m_statusBar, pBool);
}

STDMETHODIMP WebBrowser::put_StatusBar(VARIANT_BOOL Value) {
    m_statusBar = Value != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_StatusText(BSTR* StatusText) {
    return ReturnString(m_statusText, StatusText);
}

STDMETHODIMP WebBrowser::put_StatusText(BSTR StatusText) {
    m_statusText.assign(StatusText ? StatusText : u"", SysStringLen(StatusText));
    return S_OK;
}

STDMETHODIMP WebBrowser::get_ToolBar(int* Value) {
    if (!Value)
        return E_POINTER;
    *Value = m_toolBar;
    return S_OK;
}

STDMETHODIMP WebBrowser::put_ToolBar(int Value) {
    m_toolBar = Value;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_MenuBar(VARIANT_BOOL* Value) {
    return ReturnBool(m_menuBar, Value);
}

STDMETHODIMP WebBrowser::put_MenuBar(VARIANT_BOOL Value) {
    m_menuBar = Value != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_FullScreen(VARIANT_BOOL* pbFullScreen) {
    return ReturnBool(m_fullScreen, pbFullScreen);
}

STDMETHODIMP WebBrowser::put_FullScreen(VARIANT_BOOL bFullScreen) {
    const bool on = bFullScreen != 0;
    if (on != m_fullScreen) {
        m_fullScreen = on;
        std::fputs(on ? "[FullScreen] on\n" : "[FullScreen] off\n", stderr);
        std::fflush(stderr);
    }
    if (on && m_fullScreenRequest) {
        std::function<void()> request = m_fullScreenRequest;
        request();
    }
    return S_OK;
}

STDMETHODIMP WebBrowser::Navigate2(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    return E_NOTIMPL;
}

STDMETHODIMP WebBrowser::QueryStatusWB(OLECMDID, OLECMDF* pcmdf) {
    if (!pcmdf)
        return E_POINTER;
    *pcmdf = static_cast<OLECMDF>(0);
    return S_OK;
}

STDMETHODIMP WebBrowser::ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*) {
    return E_NOTIMPL;
}

STDMETHODIMP WebBrowser::ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) {
    return E_NOTIMPL;
}

STDMETHODIMP WebBrowser::get_ReadyState(READYSTATE* plReadyState) {
    if (!plReadyState)
        return E_POINTER;
    *plReadyState = m_readyState;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_Offline(VARIANT_BOOL* pbOffline) {
    return ReturnBool(m_offline, pbOffline);
}

STDMETHODIMP WebBrowser::put_Offline(VARIANT_BOOL bOffline) {
    m_offline = bOffline != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_Silent(VARIANT_BOOL* pbSilent) {
    return ReturnBool(m_silent, pbSilent);
}

STDMETHODIMP WebBrowser::put_Silent(VARIANT_BOOL bSilent) {
    m_silent = bSilent != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_RegisterAsBrowser(VARIANT_BOOL* pbRegister) {
    return ReturnBool(false, pbRegister);
}

STDMETHODIMP WebBrowser::put_RegisterAsBrowser(VARIANT_BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP WebBrowser::get_RegisterAsDropTarget(VARIANT_BOOL* pbRegister) {
    return ReturnBool(false, pbRegister);
}

STDMETHODIMP WebBrowser::put_RegisterAsDropTarget(VARIANT_BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP WebBrowser::get_TheaterMode(VARIANT_BOOL* pbRegister) {
    return ReturnBool(m_theaterMode, pbRegister);
}

STDMETHODIMP WebBrowser::put_TheaterMode(VARIANT_BOOL bRegister) {
    m_theaterMode = bRegister != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_AddressBar(VARIANT_BOOL* Value) {
    return ReturnBool(m_addressBar, Value);
}

STDMETHODIMP WebBrowser::put_AddressBar(VARIANT_BOOL Value) {
    m_addressBar = Value != VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP WebBrowser::get_Resizable(VARIANT_BOOL* Value) {
    return ReturnBool(m_resizable, Value);
}

STDMETHODIMP WebBrowser::put_Resizable(VARIANT_BOOL Value) {
    m_resizable = Value != VARIANT_FALSE;
    return S_OK;
}

} // namespace host
