#include "Bridge.h"

#include "HostWindow.h"
#include "RandomText.h"
#include "Watchdog.h"

#include "win32/Handle.h"
#include "win32/Module.h"
#include "win32/Trace.h"

#include <algorithm>
#include <cstdio>

namespace bridge {

namespace {

using nlohmann::json;

const char kBridgeClassName[] = "SonavelBridge";

BridgeAnswer Status(int status, const std::string& error) {
    BridgeAnswer answer;
    answer.status = status;
    answer.body = json{{"error", error}};
    return answer;
}

const char* KindName(BridgeRequest::Kind kind) {
    switch (kind) {
    case BridgeRequest::Kind::NewSession:
        return "new page";
    case BridgeRequest::Kind::Create:
        return "create";
    case BridgeRequest::Kind::Call:
        return "call";
    case BridgeRequest::Kind::Resolve:
        return "resolve";
    case BridgeRequest::Kind::Done:
        return "done";
    case BridgeRequest::Kind::Close:
        return "close";
    case BridgeRequest::Kind::Gone:
        return "stream gone";
    }
    return "?";
}

// The answer a box gives for the page's OK (or Yes, Retry) and for its Cancel (or No).
int BoxAnswer(UINT type, bool accepted) {
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return accepted ? IDYES : IDNO;
    case MB_RETRYCANCEL:
        return accepted ? IDRETRY : IDCANCEL;
    case MB_OKCANCEL:
        return accepted ? IDOK : IDCANCEL;
    default:
        return platform::DefaultMessageBoxAnswer(type);
    }
}

const UINT_PTR kUnattendedTimer = 1;

} // namespace

Bridge::Bridge() : Bridge(Limits()) {}

Bridge::Bridge(const Limits& limits) : m_limits(limits) {}

Bridge::~Bridge() {
    Shutdown();
}

bool Bridge::Start() {
    host::HostWindowFailure failure;
    m_window =
        host::CreateHostWindow(kBridgeClassName, &Bridge::WindowProc, "bridge", 0, 0, this, &failure);
    if (failure == host::HostWindowFailure::Register) {
        std::fprintf(stderr, "[Bridge] cannot register the bridge's window class\n");
        return false;
    }
    if (!m_window) {
        std::fprintf(stderr, "[Bridge] cannot create the bridge's window (error %u)\n",
                     static_cast<unsigned>(GetLastError()));
        return false;
    }
    m_exchange = std::make_unique<BridgeExchange>(m_window, kRequestMessage);
    const auto grace = m_limits.streamGrace.count();
    SetTimer(m_window, kUnattendedTimer,
             static_cast<UINT>(std::max<long long>(10, std::min<long long>(1000, grace / 4))),
             nullptr);
    m_previousUi = platform::SetUiService(this);
    m_uiInstalled = true;
    return true;
}

LRESULT CALLBACK Bridge::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Bridge* bridge = static_cast<Bridge*>(host::HostWindowOwner(window, message, lParam));
    if (bridge) {
        switch (message) {
        case kRequestMessage:
            bridge->ServeRequests();
            return 0;
        case kReapMessage:
            bridge->Reap();
            return 0;
        case WM_TIMER:
            if (wParam == kUnattendedTimer) {
                bridge->CloseUnattended();
                return 0;
            }
            break;
        case host::Watchdog::kUnloadMessage:
        case WM_CLOSE:
            if (!bridge->m_unloadRequested) {
                bridge->m_unloadRequested = true;
                bridge->m_exitCode = message == WM_CLOSE ? 0 : static_cast<int>(wParam);
                PostQuitMessage(bridge->m_exitCode);
            }
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

BridgeSession* Bridge::SessionOfWindow(HWND window) const {
    for (HWND at = window; at; at = GetParent(at)) {
        for (const auto& entry : m_sessions)
            if (entry.second->Window() == at)
                return entry.second.get();
    }
    return nullptr;
}

void Bridge::Dispatch(const MSG& msg) {
    BridgeSession* session = msg.hwnd ? SessionOfWindow(msg.hwnd) : nullptr;
    // A message to one of a session's controls is that session's work: it is not torn down
    // under the control's feet should the handler run a message loop of its own.
    std::unique_ptr<BridgeSession::BusyScope> busy;
    if (session)
        busy = std::make_unique<BridgeSession::BusyScope>(session);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

int Bridge::Run() {
    int quitCode = 0;
    if (host::DispatchUntilQuit([this](const MSG& msg) { Dispatch(msg); }, &quitCode) &&
        !m_unloadRequested)
        m_exitCode = quitCode;
    return m_exitCode;
}

bool Bridge::WaitUntil(const std::function<bool()>& done) {
    MSG msg;
    while (!done()) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (got == -1)
            return false;
        Dispatch(msg);
    }
    return true;
}

void Bridge::ServeRequests() {
    std::shared_ptr<BridgeExchange::Pending> pending;
    BridgeRequest request;
    while (m_exchange && m_exchange->Take(&pending, &request)) {
        SONAVEL_TRACE("bridge", "request %s for page %s", KindName(request.kind),
                      request.session.empty() ? "-" : request.session.c_str());
        BridgeAnswer answer = Serve(request);
        m_exchange->Answer(pending, std::move(answer));
    }
}

BridgeAnswer Bridge::Serve(const BridgeRequest& request) {
    if (m_shutDown)
        return Status(503, "the host is shutting down");
    if (request.kind == BridgeRequest::Kind::NewSession)
        return NewSession(request);
    auto it = m_sessions.find(request.session);
    if (it == m_sessions.end() ||
        (it->second->Closing() && request.kind != BridgeRequest::Kind::Done))
        return Status(410, "the page has gone");
    BridgeSession* session = it->second.get();
    switch (request.kind) {
    case BridgeRequest::Kind::Create:
        return session->Create(request.body);
    case BridgeRequest::Kind::Call:
        return session->Call(request.body);
    case BridgeRequest::Kind::Resolve:
        return session->Resolve(request.body);
    case BridgeRequest::Kind::Done:
        session->Done(request.body);
        return BridgeAnswer();
    case BridgeRequest::Kind::Close:
    case BridgeRequest::Kind::Gone:
        session->Close();
        return BridgeAnswer();
    case BridgeRequest::Kind::NewSession:
        break;
    }
    return Status(400, "unknown request");
}

BridgeAnswer Bridge::NewSession(const BridgeRequest& request) {
    size_t live = 0;
    for (const auto& entry : m_sessions)
        live += entry.second->Closing() ? 0 : 1;
    if (live >= m_limits.sessions) {
        SONAVEL_TRACE("bridge", "new page refused: %zu pages are open", live);
        return Status(503, "too many pages are open (at most " + std::to_string(m_limits.sessions) +
                               "); close one and load the page again");
    }
    const std::string id = RandomHex(16);
    if (id.empty())
        return Status(500, "no random numbers for a session");
    std::string url;
    auto field = request.body.find("url");
    if (field != request.body.end() && field->is_string())
        url = field->get<std::string>();
    auto session = std::make_unique<BridgeSession>(this, id, url);
    if (!session->Start())
        return Status(500, "the page's window cannot be made");
    m_exchange->OpenStream(id);
    m_sessions[id] = std::move(session);
    SONAVEL_TRACE("bridge", "page %s: loaded %s", id.c_str(), request.shownUrl.c_str());
    BridgeAnswer answer;
    answer.body = json{{"session", id}};
    return answer;
}

void Bridge::SessionIdle() {
    if (m_window)
        PostMessageA(m_window, kReapMessage, 0, 0);
}

void Bridge::Reap() {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        BridgeSession* session = it->second.get();
        if (session->Closing() && !session->Busy()) {
            std::unique_ptr<BridgeSession> ending = std::move(it->second);
            it = m_sessions.erase(it);
            ending->Teardown();
        } else {
            ++it;
        }
    }
}

void Bridge::CloseUnattended() {
    if (!m_exchange)
        return;
    for (const std::string& id : m_exchange->Unattended(m_limits.streamGrace)) {
        auto it = m_sessions.find(id);
        if (it == m_sessions.end())
            continue;
        SONAVEL_TRACE("bridge", "page %s: its stream is not read", id.c_str());
        it->second->Close();
    }
}

void Bridge::Shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_exchange)
        m_exchange->Stop();
    for (auto& entry : m_sessions) {
        entry.second->Close();
    }
    while (!m_sessions.empty()) {
        std::unique_ptr<BridgeSession> ending = std::move(m_sessions.begin()->second);
        m_sessions.erase(m_sessions.begin());
        ending->Teardown();
    }
    if (m_uiInstalled) {
        platform::SetUiService(m_previousUi == platform::HeadlessUiService() ? nullptr
                                                                             : m_previousUi);
        m_uiInstalled = false;
    }
    if (m_window) {
        KillTimer(m_window, kUnattendedTimer);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
}

int Bridge::ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                           UINT type) {
    const int answer = platform::HeadlessUiService()->ShowMessageBox(owner, text, caption, type);
    BridgeSession* session = Current();
    if (!session)
        return answer;
    const bool twoButtons = (type & MB_TYPEMASK) != MB_OK;
    json reply = session->Ask(
        json{{"kind", twoButtons ? "confirm" : "alert"}, {"text", text}, {"caption", caption}},
        true);
    if (!twoButtons || reply.is_null() || reply.contains("queued"))
        return answer;
    return BoxAnswer(type, reply.value("answer", true));
}

INT_PTR Bridge::ShowDialog(const platform::DialogRequest& request) {
    platform::HeadlessUiService()->ShowDialog(request);
    BridgeSession* session = Current();
    if (!session)
        return IDOK;
    std::string text = request.title;
    for (const platform::DialogItem& item : request.items)
        if (!item.text.empty())
            text += "\n" + item.text;
    session->Ask(json{{"kind", "alert"}, {"text", text}, {"caption", request.title}}, true);
    return IDOK;
}

} // namespace bridge
