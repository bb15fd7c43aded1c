#include "BridgeServer.h"

#include "GatedServer.h"

#include "win32/Trace.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>

namespace bridge {

namespace {

using nlohmann::json;

void SetCommonHeaders(httplib::Response& response) {
    // The token is in every URL: no other site may learn it from a Referer, no cache may keep
    // it. (Same-origin requests keep their Referer, and so their Origin, which the checks ask.)
    response.set_header("Referrer-Policy", "same-origin");
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
}

void SetText(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

void SetJson(httplib::Response& response, const BridgeAnswer& answer) {
    response.status = answer.status;
    response.set_content(answer.body.dump(), "application/json");
}

// Constant-time comparison: the time a refusal takes says nothing of how much of a guess was
// right.
bool SameSecret(const std::string& given, const std::string& secret) {
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// The session's id from "/bridge/SESSION/ACTION", with *action; false when the path is not one.
bool SessionPath(const std::string& rest, std::string* session, std::string* action) {
    const std::string prefix = "/bridge/";
    if (rest.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t slash = rest.find('/', prefix.size());
    if (slash == std::string::npos)
        return false;
    const std::string id = rest.substr(prefix.size(), slash - prefix.size());
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    *session = id;
    *action = rest.substr(slash + 1);
    return true;
}

// Adds one to `count` until the returned holder's last copy goes.
std::shared_ptr<void> StreamCount(const std::shared_ptr<std::atomic<int>>& count) {
    ++*count;
    return std::shared_ptr<void>(nullptr, [count](void*) { --*count; });
}

// Whether the arrays and objects of `text` nest no deeper than `limit` (brackets inside strings
// do not count). Malformed text is left for the parser to refuse.
bool NestingWithin(const std::string& text, size_t limit) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// The request's body as a JSON object (an empty body is an empty object); false with *why when
// it is none or nests deeper than the bridge reads.
bool ParseBody(const std::string& text, json* body, std::string* why) {
    if (text.empty()) {
        *body = json::object();
        return true;
    }
    if (!NestingWithin(text, BridgeServer::kMaxBodyDepth)) {
        *why = "the body nests deeper than " + std::to_string(BridgeServer::kMaxBodyDepth);
        return false;
    }
    *body = json::parse(text, nullptr, false);
    if (body->is_discarded() || !body->is_object()) {
        *why = "the body is not a JSON object";
        return false;
    }
    return true;
}

} // namespace

BridgeServer::BridgeServer(const ServedFolder& folder, BridgeExchange& exchange, std::string token,
                           std::string script, const ConnectionLimits& limits)
    : m_folder(&folder), m_exchange(exchange), m_token(std::move(token)),
      m_script(std::move(script)), m_limits(limits) {}

BridgeServer::BridgeServer(BridgeExchange& exchange, SiteList& sites, std::string key,
                           const ConnectionLimits& limits)
    : m_exchange(exchange), m_sites(&sites), m_token(std::move(key)), m_limits(limits) {}

BridgeServer::~BridgeServer() {
    Stop();
}

std::string BridgeServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + Prefix() + "/";
}

int BridgeServer::SiteRefusal(const httplib::Request& request) const {
    const std::string address = "127.0.0.1:" + std::to_string(m_port);
    if (request.get_header_value_count("Host") != 1 || request.get_header_value("Host") != address)
        return 403;
    if (request.get_header_value_count("Origin") != 1 ||
        !m_sites->Contains(request.get_header_value("Origin")))
        return 403;
    if (request.method == "OPTIONS")
        return 0;
    if (request.get_header_value_count(kKeyHeader) != 1 ||
        !SameSecret(request.get_header_value(kKeyHeader), m_token))
        return 403;
    return 0;
}

bool BridgeServer::SitePreflight(const httplib::Request& request,
                                 httplib::Response& response) const {
    // The checks have passed: the Origin is an allowed site's.
    response.set_header("Access-Control-Allow-Origin", request.get_header_value("Origin"));
    response.set_header("Vary", "Origin");
    if (request.method != "OPTIONS")
        return false;
    response.status = 204;
    response.set_header("Access-Control-Allow-Methods", "GET, POST");
    response.set_header("Access-Control-Allow-Headers", std::string("Content-Type, ") + kKeyHeader);
    response.set_header("Access-Control-Max-Age", "600");
    if (request.has_header("Access-Control-Request-Private-Network"))
        response.set_header("Access-Control-Allow-Private-Network", "true");
    return true;
}

bool BridgeServer::SitePresents(const std::string& head) const {
    const std::string name = std::string(kKeyHeader) + ":";
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? end : end - start);
        if (line.size() > name.size() &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            const size_t first = line.find_first_not_of(" \t", name.size());
            const size_t last = line.find_last_not_of(" \t");
            return first != std::string::npos &&
                   SameSecret(line.substr(first, last - first + 1), m_token);
        }
        at = end;
    }
    return false;
}

bool BridgeServer::Presents(const std::string& head) const {
    if (m_sites)
        return SitePresents(head);
    const size_t start = head.find(' ');
    if (start == std::string::npos)
        return false;
    const size_t end = head.find_first_of(" \r\n", start + 1);
    const std::string target =
        head.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    const std::string below = "/" + m_token;
    return target.size() >= below.size() && SameSecret(target.substr(0, below.size()), below) &&
           (target.size() == below.size() || target[below.size()] == '/' ||
            target[below.size()] == '?');
}

int BridgeServer::Refusal(const httplib::Request& request) const {
    if (m_sites)
        return SiteRefusal(request);
    const std::string address = "127.0.0.1:" + std::to_string(m_port);
    if (request.get_header_value_count("Host") != 1 || request.get_header_value("Host") != address)
        return 403;
    const size_t origins = request.get_header_value_count("Origin");
    if (origins > 1 || (origins == 1 && request.get_header_value("Origin") != "http://" + address))
        return 403;
    const std::string& path = request.path;
    if (path.size() < m_token.size() + 1 || path[0] != '/' ||
        !SameSecret(path.substr(1, m_token.size()), m_token) ||
        (path.size() > m_token.size() + 1 && path[m_token.size() + 1] != '/'))
        return 403;
    return 0;
}

std::string BridgeServer::ShownUrl(const std::string& url) const {
    std::string shown = url;
    const std::string served = "http://127.0.0.1:" + std::to_string(m_port) + "/" + m_token;
    if (shown.compare(0, served.size(), served) == 0)
        shown.erase(0, served.size());
    for (size_t at; !m_token.empty() && (at = shown.find(m_token)) != std::string::npos;)
        shown.replace(at, m_token.size(), "(token)");
    return shown;
}

bool BridgeServer::Start(int port, std::string* error) {
    m_server = std::make_unique<GatedServer>(
        m_limits, [this](const std::string& head) { return Presents(head); });
    httplib::Server& server = *m_server;
    server.set_payload_max_length(kMaxBodyBytes);
    // A page's calls are small requests answered at once; without this each waits for the
    // peer's delayed acknowledgement (tens of milliseconds a call).
    server.set_tcp_nodelay(true);
    // The port is this run's alone: no SO_REUSEPORT, with which another server (a second run)
    // could bind it too and be handed some of the browser's connections.
    server.set_socket_options([](socket_t sock) {
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    });
    // A connection waits for its next request in the server's door, as long as a head may take.
    server.set_keep_alive_timeout(std::max<time_t>(1, m_limits.head.count() / 1000));
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            SetCommonHeaders(response);
            const int refusal = Refusal(request);
            if (refusal == 0 && m_sites && SitePreflight(request, response))
                return httplib::Server::HandlerResponse::Handled;
            if (refusal == 0)
                return httplib::Server::HandlerResponse::Unhandled;
            SONAVEL_TRACE("bridge", "refused %s (Host %s, Origin %s)", request.method.c_str(),
                          request.get_header_value("Host").c_str(),
                          request.get_header_value("Origin").c_str());
            SetText(response, refusal, "refused");
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Get(request, response);
    });
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Post(request, response);
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            SetText(response, 500, "internal error");
        });

    m_port = port == 0 ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (m_port <= 0 || !m_server->Open()) {
        *error = (m_port <= 0 ? "cannot listen on 127.0.0.1:" + std::to_string(port)
                              : std::string("cannot serve connections")) +
                 ": " + std::strerror(errno);
        m_server.reset();
        m_port = 0;
        return false;
    }
    m_thread = std::thread([this]() { m_server->listen_after_bind(); });
    return true;
}

void BridgeServer::Stop() {
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server->Close();
    m_server.reset();
}

void BridgeServer::Get(const httplib::Request& request, httplib::Response& response) {
    const std::string rest = request.path.substr(Prefix().size());
    SONAVEL_TRACE("bridge", "GET %s", rest.c_str());
    if (rest.empty()) {
        response.set_redirect(Prefix() + "/");
        return;
    }
    if (rest == "/sonavel.js" && m_folder) {
        response.set_content(m_script, "text/javascript; charset=utf-8");
        return;
    }
    std::string session;
    std::string action;
    if (SessionPath(rest, &session, &action)) {
        if (action != "events") {
            SetText(response, 404, "not found");
            return;
        }
        Stream(session, response);
        return;
    }
    if (!m_folder) {
        SetText(response, 404, "not found");
        return;
    }
    ServedFile file = m_folder->Read(rest);
    if (file.status == 301) {
        response.set_redirect("/" + m_token + file.redirect);
        return;
    }
    if (file.status != 200) {
        response.status = file.status;
        response.set_content(file.body, file.contentType);
        return;
    }
    if (file.html)
        file.body = ServedFolder::InjectScript(file.body, "/" + m_token + "/sonavel.js");
    response.set_content(file.body, file.contentType);
}

void BridgeServer::Post(const httplib::Request& request, httplib::Response& response) {
    const std::string rest = request.path.substr(Prefix().size());
    BridgeRequest bridgeRequest;
    std::string action;
    bool known = false;
    if (rest == "/bridge/session") {
        bridgeRequest.kind = BridgeRequest::Kind::NewSession;
        known = true;
    } else if (SessionPath(rest, &bridgeRequest.session, &action)) {
        static const std::pair<const char*, BridgeRequest::Kind> kActions[] = {
            {"create", BridgeRequest::Kind::Create},   {"call", BridgeRequest::Kind::Call},
            {"resolve", BridgeRequest::Kind::Resolve}, {"done", BridgeRequest::Kind::Done},
            {"close", BridgeRequest::Kind::Close},
        };
        for (const auto& entry : kActions) {
            if (action == entry.first) {
                bridgeRequest.kind = entry.second;
                known = true;
            }
        }
    }
    if (!known) {
        SetText(response, 404, "not found");
        return;
    }
    std::string why;
    if (!ParseBody(request.body, &bridgeRequest.body, &why)) {
        SetText(response, 400, why);
        return;
    }
    if (bridgeRequest.kind == BridgeRequest::Kind::NewSession) {
        auto url = bridgeRequest.body.find("url");
        if (url != bridgeRequest.body.end() && url->is_string())
            bridgeRequest.shownUrl = ShownUrl(url->get<std::string>());
    }
    SetJson(response, m_exchange.Submit(std::move(bridgeRequest)));
}

void BridgeServer::Stream(const std::string& session, httplib::Response& response) {
    std::string first;
    if (m_exchange.NextEvent(session, std::chrono::milliseconds(0), &first) < 0) {
        SetText(response, 410, "the page has gone");
        return;
    }
    auto pending = std::make_shared<std::string>(std::move(first));
    // Counts the stream as open for as long as its provider lives.
    std::shared_ptr<void> open = StreamCount(m_openStreams);
    response.set_chunked_content_provider(
        "text/event-stream", [this, session, pending, open](size_t offset, httplib::DataSink& sink) {
            std::string chunk;
            if (offset == 0) {
                chunk = "retry: 1000\n: open\n\n";
                return sink.write(chunk.data(), chunk.size());
            }
            std::string event = std::move(*pending);
            pending->clear();
            int got = event.empty()
                          ? m_exchange.NextEvent(
                                session, std::chrono::milliseconds(kHeartbeatMilliseconds), &event)
                          : 1;
            if (got < 0) {
                chunk += "event: closed\ndata: {}\n\n";
                sink.write(chunk.data(), chunk.size());
                sink.done();
                return true;
            }
            chunk += got > 0 ? "data: " + event + "\n\n" : ": heartbeat\n\n";
            if (!sink.write(chunk.data(), chunk.size())) {
                // The page went without a word (a closed tab, a crash): it is gone.
                BridgeRequest gone;
                gone.kind = BridgeRequest::Kind::Gone;
                gone.session = session;
                m_exchange.Submit(std::move(gone));
                return false;
            }
            return true;
        });
}

} // namespace bridge
