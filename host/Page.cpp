#include "Page.h"

#include "HresultText.h"
#include "Watchdog.h"

#include "com/ClassObject.h"
#include "com/Guid.h"
#include "win32/Handle.h"
#include "win32/Module.h"
#include "win32/OrdinaryFile.h"
#include "win32/Trace.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

const char kPageClassName[] = "SonavelHostPage";
const int kDefaultObjectWidth = 100;
const int kDefaultObjectHeight = 50;

// Pages and scripts are ordinary files: a FIFO, a device or a folder is refused before any
// read could wait on it or run for ever.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
    const int fd = platform::OpenOrdinaryFile(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        const int cause = errno;
        struct stat info;
        const bool special = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
                             !S_ISDIR(info.st_mode);
        *error = special ? "not an ordinary file" : std::strerror(cause);
        return false;
    }
    std::string content;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    *bytes = std::move(content);
    return true;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)))
        return path;
    return std::string(cwd) + "/" + path;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void Report(const char* kind, const std::string& text) {
    std::fprintf(stderr, "[%s] %s\n", kind, text.c_str());
    std::fflush(stderr);
}

} // namespace

Page::Page(std::string path) : m_path(std::move(path)) {}

Page::~Page() {
    Unload();
}

bool Page::CreatePageWindow() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &Page::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kPageClassName;
    WNDCLASSA existing;
    if (!GetClassInfoA(instance, kPageClassName, &existing) && !RegisterClassA(&windowClass)) {
        Report("Host", "cannot register the page's window class (error " +
                           std::to_string(GetLastError()) + ")");
        return false;
    }
    m_window = CreateWindowExA(0, kPageClassName, m_path.c_str(), WS_OVERLAPPED, 0, 0, 800, 600,
                               nullptr, nullptr, instance, this);
    if (!m_window) {
        Report("Host",
               "cannot create the page's window (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    return true;
}

LRESULT CALLBACK Page::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Page* page = reinterpret_cast<Page*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (page) {
        switch (message) {
        case Watchdog::kUnloadMessage:
            page->RequestUnload(static_cast<int>(wParam));
            return 0;
        case WM_TIMER:
            if (page->m_engine)
                page->m_engine->OnTimer(wParam);
            return 0;
        case WM_CLOSE:
            page->RequestUnload(0);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool Page::Load() {
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(m_path, &bytes, &error)) {
        Report("Host", "cannot read the page " + m_path + ": " + error);
        return false;
    }
    SONAVEL_TRACE("host", "loading %s", m_path.c_str());
    std::string text = HtmlPage::DecodeText(bytes, &error);
    if (!error.empty()) {
        Report("Page", m_path + ": cannot read the page: " + error);
        return false;
    }
    HtmlPage page = HtmlPage::Parse(text);
    for (const std::string& note : page.Notes())
        Report("Page", m_path + ": " + note);

    m_container = new PageContainer;
    m_frame = new InPlaceFrame(m_window);
    m_browser = new WebBrowser(m_window, static_cast<IHTMLDocument*>(&m_container->Document()),
                               "file://" + AbsolutePath(m_path), page.Title(),
                               [this]() { RequestClose(); });
    m_engine = std::make_unique<ScriptEngine>(this);
    m_script = new ScriptObject(m_engine.get());
    m_container->Document().SetScript(m_script);
    m_engine->SetTitle(page.Title());

    for (const PageItem& item : page.Items()) {
        switch (item.kind) {
        case PageItem::Kind::Object:
            CreateObject(item.object);
            break;
        case PageItem::Kind::Script:
            RunScript(item.script);
            break;
        case PageItem::Kind::Body:
            if (item.body.hasOnload)
                m_engine->SetWindowHandler("load", m_path, item.body.line, item.body.onload);
            break;
        }
    }
    m_browser->SetReadyState(READYSTATE_COMPLETE);
    m_engine->FireLoad();
    return true;
}

void Page::CreateObject(const PageObject& object) {
    const std::string label =
        object.id.empty() ? "object on line " + std::to_string(object.line) : object.id;
    std::string classId = object.classId;
    if (classId.size() >= 6 && strncasecmp(classId.c_str(), "clsid:", 6) == 0)
        classId = classId.substr(6);
    CLSID clsid;
    IUnknown* unknown = nullptr;
    HRESULT hr = CO_E_CLASSSTRING;
    if (platform::GuidFromString(classId.c_str(), &clsid))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&unknown));
    if (FAILED(hr)) {
        Report("Object", label + ": cannot create \"" + object.classId + "\": " + HresultText(hr));
        if (!object.id.empty())
            m_engine->DefineElement(object.id, nullptr);
        return;
    }
    RECT rect;
    rect.left = 0;
    rect.top = m_nextTop;
    rect.right = object.width > 0 ? object.width : kDefaultObjectWidth;
    rect.bottom = m_nextTop + (object.height > 0 ? object.height : kDefaultObjectHeight);
    m_nextTop = rect.bottom;
    ClientSite* site = new ClientSite(label, m_window, rect, m_container, m_frame, m_browser);
    m_sites.push_back(site);
    site->Embed(unknown, object.params);
    unknown->Release();
    IDispatch* dispatch = site->ObjectDispatch();
    if (!dispatch)
        Report("Object", label + ": the object has no IDispatch; it is null in script");
    if (!object.id.empty())
        m_engine->DefineElement(object.id, dispatch);
    if (dispatch)
        dispatch->Release();
}

std::string Page::ResolveSource(const std::string& src) const {
    std::string path = src;
    if (path.size() >= 5 && strncasecmp(path.c_str(), "file:", 5) == 0) {
        path = path.substr(5);
        if (path.compare(0, 2, "//") == 0)
            path = path.substr(2);
    }
    path = PercentDecode(path.substr(0, path.find_first_of("?#")));
    if (!path.empty() && path[0] == '/')
        return path;
    size_t slash = m_path.find_last_of('/');
    return slash == std::string::npos ? path : m_path.substr(0, slash + 1) + path;
}

void Page::RunScript(const PageScript& script) {
    if (script.src.empty()) {
        m_engine->RunGlobalCode(m_path, script.line, script.text);
        return;
    }
    std::string path = ResolveSource(script.src);
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, &bytes, &error)) {
        Report("Page", m_path + ": cannot read the script " + path + ": " + error);
        return;
    }
    std::string text = HtmlPage::DecodeText(bytes, &error);
    if (!error.empty()) {
        Report("Page", m_path + ": cannot read the script " + path + ": " + error);
        return;
    }
    m_engine->RunGlobalCode(path, 1, text);
}

int Page::Run() {
    MSG msg;
    for (;;) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            // A quit that came from elsewhere than an unload request keeps its own code.
            if (!m_unloadRequested)
                m_exitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1)
            break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return m_exitCode;
}

void Page::RequestUnload(int exitCode) {
    if (m_unloadRequested)
        return;
    m_unloadRequested = true;
    m_exitCode = exitCode;
    PostQuitMessage(exitCode);
}

void Page::Unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    SONAVEL_TRACE("host", "unloading %s: %zu objects", m_path.c_str(), m_sites.size());
    if (m_engine)
        m_engine->StopAllTimers();
    for (ClientSite* site : m_sites)
        site->CloseObject();
    if (m_engine)
        m_engine->ReleaseObjects();
    for (ClientSite* site : m_sites) {
        site->Detach();
        site->Release();
    }
    m_sites.clear();
    if (m_container)
        m_container->Detach();
    if (m_script)
        m_script->Detach();
    m_engine.reset();
    if (m_script)
        m_script->Release();
    m_script = nullptr;
    if (m_browser) {
        m_browser->Detach();
        m_browser->Release();
        m_browser = nullptr;
    }
    if (m_frame) {
        m_frame->Detach();
        m_frame->Release();
        m_frame = nullptr;
    }
    if (m_container) {
        m_container->Release();
        m_container = nullptr;
    }
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    CoFreeUnusedLibraries();
}

void Page::RequestClose() {
    RequestUnload(0);
}

bool Page::IsFullScreen() {
    return m_browser && m_browser->IsFullScreen();
}

bool Page::StartTimer(UINT_PTR id, UINT milliseconds) {
    return m_window && SetTimer(m_window, id, milliseconds, nullptr) != 0;
}

void Page::StopTimer(UINT_PTR id) {
    if (m_window)
        KillTimer(m_window, id);
}

} // namespace host
