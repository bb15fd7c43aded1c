// The browser that shows the page, as an embedded object reaches it through its site's
// services (SID_STopLevelBrowser, then SID_SWebBrowserApp): IWebBrowser2, and the top-level
// browser's IServiceProvider. Full screen is the state that matters to a page: any non-zero
// value asks for it, and turning it on prints "[FullScreen] on" on standard error. The
// browser has no window of its own to move or decorate; navigation is not offered.
//
// Page thread only.
#pragma once

#include "com/ComObject.h"
#include "com/NamelessDispatch.h"
#include "hosting/ExDisp.h"
#include "hosting/ServProv.h"

#include <functional>
#include <string>

namespace host {

class WebBrowser final
    : public platform::ComObject<platform::NamelessDispatch<IWebBrowser2>, IServiceProvider> {
public:
    // One reference, the caller's. document (not counted) answers get_Document; quit runs for
    // Quit(). Both must stay valid until Detach.
    WebBrowser(HWND window, IDispatch* document, std::string url, std::string title,
               std::function<void()> quit);

    void Detach();
    bool IsFullScreen() const { return m_fullScreen; }
    // Runs on every put_FullScreen with a non-zero value, after the state is set (a browser
    // that shows the page for real asks for full screen there).
    void SetFullScreenRequest(std::function<void()> request) {
        m_fullScreenRequest = std::move(request);
    }
    void SetReadyState(READYSTATE state) { m_readyState = state; }

    // IServiceProvider: SID_STopLevelBrowser and SID_SWebBrowserApp (and IID_IWebBrowser2 as a
    // service) are this browser.
    STDMETHODIMP QueryService(REFGUID guidService, REFIID riid, void** ppv) override;
    // IDispatch has no type information and no names: the browser is used through its vtable.
    // IWebBrowser
    STDMETHODIMP GoBack() override;
    STDMETHODIMP GoForward() override;
    STDMETHODIMP GoHome() override;
    STDMETHODIMP GoSearch() override;
    STDMETHODIMP Navigate(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                          VARIANT* Headers) override;
    STDMETHODIMP Refresh() override;
    STDMETHODIMP Refresh2(VARIANT* Level) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP get_Application(IDispatch** ppDisp) override;
    STDMETHODIMP get_Parent(IDispatch** ppDisp) override;
    STDMETHODIMP get_Container(IDispatch** ppDisp) override;
    STDMETHODIMP get_Document(IDispatch** ppDisp) override;
    STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL* pBool) override;
    STDMETHODIMP get_Type(BSTR* Type) override;
    STDMETHODIMP get_Left(LONG* pl) override;
    STDMETHODIMP put_Left(LONG Left) override;
    STDMETHODIMP get_Top(LONG* pl) override;
    STDMETHODIMP put_Top(LONG Top) override;
    STDMETHODIMP get_Width(LONG* pl) override;
    STDMETHODIMP put_Width(LONG Width) override;
    STDMETHODIMP get_Height(LONG* pl) override;
    STDMETHODIMP put_Height(LONG Height) override;
    STDMETHODIMP get_LocationName(BSTR* LocationName) override;
    STDMETHODIMP get_LocationURL(BSTR* LocationURL) override;
    STDMETHODIMP get_Busy(VARIANT_BOOL* pBool) override;
    // IWebBrowserApp
    STDMETHODIMP Quit() override;
    STDMETHODIMP ClientToWindow(int* pcx, int* pcy) override;
    STDMETHODIMP PutProperty(BSTR Property, VARIANT vtValue) override;
    STDMETHODIMP GetProperty(BSTR Property, VARIANT* pvtValue) override;
    STDMETHODIMP get_Name(BSTR* Name) override;
    STDMETHODIMP get_HWND(SHANDLE_PTR* pHWND) override;
    STDMETHODIMP get_FullName(BSTR* FullName) override;
    STDMETHODIMP get_Path(BSTR* Path) override;
    STDMETHODIMP get_Visible(VARIANT_BOOL* pBool) override;
    STDMETHODIMP put_Visible(VARIANT_BOOL Value) override;
    STDMETHODIMP get_StatusBar(VARIANT_BOOL* pBool) override;
    STDMETHODIMP put_StatusBar(VARIANT_BOOL Value) override;
    STDMETHODIMP get_StatusText(BSTR* StatusText) override;
    STDMETHODIMP put_StatusText(BSTR StatusText) override;
    STDMETHODIMP get_ToolBar(int* Value) override;
    STDMETHODIMP put_ToolBar(int Value) override;
    STDMETHODIMP get_MenuBar(VARIANT_BOOL* Value) override;
    STDMETHODIMP put_MenuBar(VARIANT_BOOL Value) override;
    STDMETHODIMP get_FullScreen(VARIANT_BOOL* pbFullScreen) override;
    STDMETHODIMP put_FullScreen(VARIANT_BOOL bFullScreen) override;
    // IWebBrowser2
    STDMETHODIMP Navigate2(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName,
                           VARIANT* PostData, VARIANT* Headers) override;
    STDMETHODIMP QueryStatusWB(OLECMDID cmdID, OLECMDF* pcmdf) override;
    STDMETHODIMP ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT* pvaIn,
                        VARIANT* pvaOut) override;
    STDMETHODIMP ShowBrowserBar(VARIANT* pvaClsid, VARIANT* pvarShow, VARIANT* pvarSize) override;
    STDMETHODIMP get_ReadyState(READYSTATE* plReadyState) override;
    STDMETHODIMP get_Offline(VARIANT_BOOL* pbOffline) override;
    STDMETHODIMP put_Offline(VARIANT_BOOL bOffline) override;
    STDMETHODIMP get_Silent(VARIANT_BOOL* pbSilent) override;
    STDMETHODIMP put_Silent(VARIANT_BOOL bSilent) override;
    STDMETHODIMP get_RegisterAsBrowser(VARIANT_BOOL* pbRegister) override;
    STDMETHODIMP put_RegisterAsBrowser(VARIANT_BOOL bRegister) override;
    STDMETHODIMP get_RegisterAsDropTarget(VARIANT_BOOL* pbRegister) override;
    STDMETHODIMP put_RegisterAsDropTarget(VARIANT_BOOL bRegister) override;
    STDMETHODIMP get_TheaterMode(VARIANT_BOOL* pbRegister) override;
    STDMETHODIMP put_TheaterMode(VARIANT_BOOL bRegister) override;
    STDMETHODIMP get_AddressBar(VARIANT_BOOL* Value) override;
    STDMETHODIMP put_AddressBar(VARIANT_BOOL Value) override;
    STDMETHODIMP get_Resizable(VARIANT_BOOL* Value) override;
    STDMETHODIMP put_Resizable(VARIANT_BOOL Value) override;

private:
    ~WebBrowser() override = default;
    void* FindInterface(REFIID riid) override;
    HRESULT GetRect(RECT* rect);
    // One measure of the window rectangle into *out (0 when there is no window).
    HRESULT GetRectPart(LONG* out, LONG (*part)(const RECT&));

    HWND m_window;
    IDispatch* m_document;
    std::string m_url;
    std::string m_title;
    std::function<void()> m_quit;
    std::function<void()> m_fullScreenRequest;
    bool m_fullScreen = false;
    bool m_silent = false;
    bool m_offline = false;
    bool m_theaterMode = false;
    bool m_visible = true;
    bool m_statusBar = true;
    int m_toolBar = 1;
    bool m_menuBar = true;
    bool m_addressBar = true;
    bool m_resizable = true;
    std::u16string m_statusText;
    READYSTATE m_readyState = READYSTATE_LOADING;
};

} // namespace host
