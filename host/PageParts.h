// What a page hands the controls it embeds, as both hosts of a page make it (the duktape page
// and the bridge's page in a browser): the page's window, the container and its document, the
// in-place frame, the web browser, the script object, and one client site per control.
//
//   PageParts parts;
//   parts.OpenWindow(className, procedure, title, owner, &failure);
//   parts.Create(url, title, quit);       // container, frame, browser
//   parts.SetScript(functions);           // the document's script object
//   IDispatch* control = parts.Embed(...); // per control, in page order
//   parts.Teardown(closed, detached);     // controls closed, parts released, window destroyed
//
// Owns one reference to each part and the window. Page thread only, the thread that opened the
// window; the objects are not for other threads.
#pragma once

#include "ClientSite.h"
#include "HostWindow.h"
#include "InPlaceFrame.h"
#include "PageContainer.h"
#include "PageFunctions.h"
#include "ScriptObject.h"
#include "WebBrowser.h"

#include "com/ComPtr.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host {

class PageParts final {
public:
    PageParts() = default;
    // Teardown() with no steps of the owner's, when it has not run yet.
    ~PageParts();
    PageParts(const PageParts&) = delete;
    PageParts& operator=(const PageParts&) = delete;

    // The page's window (CreateHostWindow, 800 by 600); false when it cannot be made, with
    // *failure and GetLastError() saying why. Once, before Create.
    bool OpenWindow(const char* className, WNDPROC procedure, const std::string& title, void* owner,
                    HostWindowFailure* failure);
    HWND Window() const { return m_window; }

    // The container, the frame and the browser of the page at `url`; `quit` runs for the
    // browser's Quit and must stay valid until Teardown. Once, after OpenWindow.
    void Create(const std::string& url, const std::string& title, std::function<void()> quit);
    // The document's script object, calling `functions` (not counted; valid until the
    // `detached` step of Teardown). Once, after Create.
    void SetScript(PageFunctions* functions);
    // Null before Create and after Teardown.
    WebBrowser* Browser() const { return m_browser.Get(); }

    // Creates an object of `classId` ("clsid:" prefix optional, any case) in process; a class
    // text that is no GUID gives CO_E_CLASSSTRING. *object is the caller's reference.
    static HRESULT CreateObject(const std::string& classId, IUnknown** object);
    // Embeds `object` (not taken over) in a new site of its own, below the ones before it,
    // `width` by `height` (100 by 50 where not positive; the stack of objects ends at the last
    // coordinate a RECT holds, where further ones get no height); `label` names it in reports. The
    // object's IDispatch (the caller's reference), or null when it has none. After Create.
    IDispatch* Embed(const std::string& label, IUnknown* object,
                     const std::vector<std::pair<std::string, std::string>>& params, int width,
                     int height);
    size_t ControlCount() const { return m_sites.size(); }

    // Ends the page, in this order: each control is closed (while all it may call into stays);
    // `closed` runs, where the owner drops its own references to the controls; the sites are
    // detached and released, the container and the script object detached (later calls into
    // them fail); `detached` runs, where the owner ends what the script object called; the
    // script object, browser, frame and container are released; the window is destroyed;
    // modules no longer used are freed. Only the first call does anything.
    void Teardown(const std::function<void()>& closed = {},
                  const std::function<void()>& detached = {});

private:
    HWND m_window = nullptr;
    platform::ComPtr<PageContainer> m_container;
    platform::ComPtr<InPlaceFrame> m_frame;
    platform::ComPtr<WebBrowser> m_browser;
    platform::ComPtr<ScriptObject> m_script;
    std::vector<platform::ComPtr<ClientSite>> m_sites;
    int m_nextTop = 0;                    // where the next control goes in the window
    bool m_tornDown = false;
};

} // namespace host
