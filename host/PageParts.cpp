#include "PageParts.h"

#include "com/ClassObject.h"
#include "com/Guid.h"
#include "win32/Module.h"

#include <algorithm>
#include <limits>
#include <strings.h>

namespace host {

namespace {

const int kWindowWidth = 800;
const int kWindowHeight = 600;
const int kDefaultObjectWidth = 100;
const int kDefaultObjectHeight = 50;

} // namespace

PageParts::~PageParts() {
    Teardown();
}

bool PageParts::OpenWindow(const char* className, WNDPROC procedure, const std::string& title,
                           void* owner, HostWindowFailure* failure) {
    m_window = CreateHostWindow(className, procedure, title.c_str(), kWindowWidth, kWindowHeight,
                                owner, failure);
    return m_window != nullptr;
}

void PageParts::Create(const std::string& url, const std::string& title,
                       std::function<void()> quit) {
    m_container = platform::ComPtr<PageContainer>::Adopt(new PageContainer);
    m_frame = platform::ComPtr<InPlaceFrame>::Adopt(new InPlaceFrame(m_window));
    m_browser = platform::ComPtr<WebBrowser>::Adopt(
        new WebBrowser(m_window, static_cast<IHTMLDocument*>(&m_container->Document()), url,
                       title, std::move(quit)));
}

void PageParts::SetScript(PageFunctions* functions) {
    m_script = platform::ComPtr<ScriptObject>::Adopt(new ScriptObject(functions));
    m_container->Document().SetScript(m_script.Get());
}

HRESULT PageParts::CreateObject(const std::string& classId, IUnknown** object) {
    *object = nullptr;
    std::string text = classId;
    if (text.size() >= 6 && strncasecmp(text.c_str(), "clsid:", 6) == 0)
        text = text.substr(6);
    CLSID clsid;
    if (!platform::GuidFromString(text.c_str(), &clsid))
        return CO_E_CLASSSTRING;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(object));
}

IDispatch* PageParts::Embed(const std::string& label, IUnknown* object,
                            const std::vector<std::pair<std::string, std::string>>& params,
                            int width, int height) {
    // The objects stack downwards; past the last coordinate a RECT holds, they stay at it.
    const long long bottom =
        static_cast<long long>(m_nextTop) + (height > 0 ? height : kDefaultObjectHeight);
    RECT rect;
    rect.left = 0;
    rect.top = m_nextTop;
    rect.right = width > 0 ? width : kDefaultObjectWidth;
    rect.bottom = static_cast<LONG>(std::min<long long>(bottom, std::numeric_limits<LONG>::max()));
    m_nextTop = rect.bottom;
    m_sites.push_back(platform::ComPtr<ClientSite>::Adopt(new ClientSite(
        label, m_window, rect, m_container.Get(), m_frame.Get(), m_browser.Get())));
    ClientSite* site = m_sites.back().Get();
    site->Embed(object, params);
    return site->ObjectDispatch();
}

void PageParts::Teardown(const std::function<void()>& closed,
                         const std::function<void()>& detached) {
    if (m_tornDown)
        return;
    m_tornDown = true;
    for (const platform::ComPtr<ClientSite>& site : m_sites)
        site->CloseObject();
    if (closed)
        closed();
    for (const platform::ComPtr<ClientSite>& site : m_sites)
        site->Detach();
    m_sites.clear();
    if (m_container)
        m_container->Detach();
    if (m_script)
        m_script->Detach();
    if (detached)
        detached();
    m_script.Reset();
    if (m_browser)
        m_browser->Detach();
    m_browser.Reset();
    if (m_frame)
        m_frame->Detach();
    m_frame.Reset();
    m_container.Reset();
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    CoFreeUnusedLibraries();
}

} // namespace host
