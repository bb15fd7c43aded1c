#include "Page.h"

#include "HresultText.h"
#include "Watchdog.h"

#include "com/ComPtr.h"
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
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

const char kPageClassName[] = "SonavelHostPage";

// Pages and scripts are ordinary files: a FIFO, a device or a folder is refused before any
// read could wait on it or run for ever.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
    const int fd = platform::OpenOrdinaryFile(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        const int cause = errno;
        struct stat info;
        const bool special =
            stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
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
    HostWindowFailure failure;
    if (!m_parts.OpenWindow(kPageClassName, &Page::WindowProc, m_path, this, &failure)) {
        Report("Host", std::string(failure == HostWindowFailure::Register
                                       ? "cannot register the page's window class"
                                       : "cannot create the page's window") +
                           " (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    return true;
}

LRESULT CALLBACK Page::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Page* page = static_cast<Page*>(HostWindowOwner(window, message, lParam));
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

    m_parts.Create("file://" + AbsolutePath(m_path), page.Title(), [this]() { RequestClose(); });
    m_engine = std::make_unique<ScriptEngine>(this);
    m_parts.SetScript(m_engine.get());
    m_engine->SetTitle(page.Title());

    // An event attribute is in the language its "vbscript:" or "javascript:" names, else in
    // its element's language attribute, else in the language of the page's first script.
    bool vbscriptByDefault = false;
    for (const PageItem& item : page.Items()) {
        if (item.kind == PageItem::Kind::Script) {
            vbscriptByDefault = item.script.language == ScriptLanguage::VBScript;
            break;
        }
    }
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
                SetHandler("window", "load", std::string(), item.body.onload, item.body.language,
                           vbscriptByDefault, item.body.line);
            break;
        }
    }
    for (const PageScript& script : m_elementScripts) {
        const bool vbscript = script.language == ScriptLanguage::VBScript;
        SetHandler(script.forObject, script.event, script.parameters, script.text,
                   vbscript ? "vbscript" : "javascript", vbscript, script.line);
    }
    m_elementScripts.clear();
    m_parts.Browser()->SetReadyState(READYSTATE_COMPLETE);
    m_loaded = true;
    m_engine->FireLoad();
    return true;
}

void Page::CreateObject(const PageObject& object) {
    const std::string label =
        object.id.empty() ? "object on line " + std::to_string(object.line) : object.id;
    platform::ComPtr<IUnknown> unknown;
    const HRESULT hr = PageParts::CreateObject(object.classId, unknown.Put());
    if (FAILED(hr)) {
        Report("Object", label + ": cannot create \"" + object.classId + "\": " + HresultText(hr));
        if (!object.id.empty())
            m_engine->DefineElement(object.id, object.classId, object.codeBase, nullptr);
        return;
    }
    const auto dispatch = platform::ComPtr<IDispatch>::Adopt(
        m_parts.Embed(label, unknown.Get(), object.params, object.width, object.height));
    if (!dispatch)
        Report("Object", label + ": the object has no IDispatch; it is null in script");
    if (!object.id.empty())
        m_engine->DefineElement(object.id, object.classId, object.codeBase, dispatch.Get());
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

void Page::SetHandler(const std::string& target, const std::string& event,
                      const std::string& parameters, const std::string& code,
                      const std::string& language, bool vbscriptByDefault, int line) {
    size_t start = code.find_first_not_of(" \t\r\n");
    std::string text = start == std::string::npos ? std::string() : code.substr(start);
    bool vbscript = language.empty() ? vbscriptByDefault : HtmlPage::IsVbScript(language);
    if (text.size() >= 9 && strncasecmp(text.c_str(), "vbscript:", 9) == 0) {
        vbscript = true;
        text = text.substr(9);
    } else if (text.size() >= 11 && strncasecmp(text.c_str(), "javascript:", 11) == 0) {
        vbscript = false;
        text = text.substr(11);
    }
    m_engine->SetHandler(target, event, parameters, m_path, line, text, vbscript);
}

void Page::RunScript(const PageScript& script) {
    const bool vbscript = script.language == ScriptLanguage::VBScript;
    if (!script.forObject.empty()) {
        // The window and the document are there from the start; an element's event script
        // may come before its element.
        if (script.forObject == "window" || script.forObject == "document")
            SetHandler(script.forObject, script.event, script.parameters, script.text,
                       vbscript ? "vbscript" : "javascript", vbscript, script.line);
        else
            m_elementScripts.push_back(script);
        return;
    }
    if (script.src.empty()) {
        if (vbscript)
            m_engine->RunVbScript(m_path, script.line, script.text);
        else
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
    if (vbscript)
        m_engine->RunVbScript(path, 1, text);
    else
        m_engine->RunGlobalCode(path, 1, text);
}

int Page::Run() {
    int quitCode = 0;
    const bool quit = DispatchUntilQuit(
        [](const MSG& msg) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        },
        &quitCode);
    // A quit that came from elsewhere than an unload request keeps its own code.
    if (quit && !m_unloadRequested)
        m_exitCode = quitCode;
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
    SONAVEL_TRACE("host", "unloading %s: %zu objects", m_path.c_str(), m_parts.ControlCount());
    if (m_engine && m_loaded)
        m_engine->FireWindowEvent("unload");
    if (m_engine)
        m_engine->StopAllTimers();
    m_parts.Teardown(
        [this]() {
            if (m_engine)
                m_engine->ReleaseObjects();
        },
        [this]() { m_engine.reset(); });
}

void Page::RequestClose() {
    RequestUnload(0);
}

bool Page::IsFullScreen() {
    return m_parts.Browser() && m_parts.Browser()->IsFullScreen();
}

bool Page::StartTimer(UINT_PTR id, UINT milliseconds) {
    HWND window = m_parts.Window();
    return window && SetTimer(window, id, milliseconds, nullptr) != 0;
}

void Page::StopTimer(UINT_PTR id) {
    if (HWND window = m_parts.Window())
        KillTimer(window, id);
}

} // namespace host
