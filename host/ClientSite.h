// The site of one object embedded in the page: IOleClientSite, IOleInPlaceSite (in the page's
// window) and IServiceProvider, whose services lead to the web browser. The site keeps the
// object for the page's life and closes it when the page unloads.
//
// Page thread only.
#pragma once

#include "InPlaceFrame.h"
#include "PageContainer.h"
#include "WebBrowser.h"

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "hosting/OleIdl.h"
#include "hosting/ServProv.h"

#include <string>
#include <utility>
#include <vector>

namespace host {

class ClientSite final
    : public platform::ComObject<IOleClientSite, IOleInPlaceSite, IServiceProvider> {
public:
    // One reference, the caller's; container, frame and browser are counted. label names the
    // object in reports; rect is its place in the window.
    ClientSite(std::string label, HWND window, const RECT& rect, PageContainer* container,
               InPlaceFrame* frame, WebBrowser* browser);

    // Embeds a created object (counted): its properties are initialised (from params through
    // IPersistPropertyBag when it has them), it gets this site and is activated in place, so
    // its window is a child of the page's. A step that fails is reported on standard error and
    // the object is kept.
    void Embed(IUnknown* object, const std::vector<std::pair<std::string, std::string>>& params);
    // The object's IDispatch (the caller's reference), or null when it has none.
    IDispatch* ObjectDispatch();
    // Unloading, first step: the object is closed (its in-place activity ends and its window
    // goes) and its client site taken away.
    void CloseObject();
    // Unloading, last step: the object and the page's parts are released.
    void Detach();

    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
    STDMETHODIMP GetContainer(IOleContainer** ppContainer) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL fShow) override;
    STDMETHODIMP RequestNewObjectLayout() override;
    // IOleWindow
    STDMETHODIMP GetWindow(HWND* phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;
    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                  LPRECT lprcPosRect, LPRECT lprcClipRect,
                                  LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
    STDMETHODIMP Scroll(SIZE scrollExtant) override;
    STDMETHODIMP OnUIDeactivate(BOOL fUndoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT lprcPosRect) override;
    // IServiceProvider: SID_STopLevelBrowser, SID_SWebBrowserApp and IID_IWebBrowser2 are the
    // page's browser; there are no other services.
    STDMETHODIMP QueryService(REFGUID guidService, REFIID riid, void** ppv) override;

private:
    ~ClientSite() override;
    void* FindInterface(REFIID riid) override;
    void Report(const char* step, HRESULT hr) const;
    void InitializeProperties(const std::vector<std::pair<std::string, std::string>>& params);

    std::string m_label;
    HWND m_window;
    RECT m_rect;
    platform::ComPtr<PageContainer> m_container;
    platform::ComPtr<InPlaceFrame> m_frame;
    platform::ComPtr<WebBrowser> m_browser;
    platform::ComPtr<IUnknown> m_object;
    platform::ComPtr<IOleObject> m_oleObject;
    bool m_inPlaceActive = false;
};

} // namespace host
