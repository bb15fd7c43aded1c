// The HTTP side of `sonavel-host --serve`: listens on 127.0.0.1 only and answers the browser.
// Every URL begins with the run's token (/TOKEN/...); a request without it, whose Host is not
// the address served, or whose Origin is another site's, is refused with 403 before anything
// else is looked at. Below the token:
//   GET  /sonavel.js                 the bridge's page script
//   GET  /bridge/SESSION/events      the page's stream (text/event-stream), with a heartbeat
//                                    that notices a page gone without a word (closed tab)
//   POST /bridge/session             a page has loaded: a new session (503 when too many
//                                    are open); its stream must open within a few seconds
//   POST /bridge/SESSION/create|call|resolve|done|close
//   GET  anything else               the served folder (ServedFolder), pages with the script
// The site route (sonavel-bridge) serves pages of allowed sites on their own origins, with no
// token and no folder: the paths are those above without "/TOKEN", and every request must carry
// the run's key in the Sonavel-Key header (added by the extension, never seen by page script),
// an Origin in the site list (exactly, the scheme's default port left out) and Host
// 127.0.0.1:PORT. CORS preflights (OPTIONS) are answered for allowed origins alone.
// Request bodies are JSON objects of at most kMaxBodyBytes, nested at most kMaxBodyDepth deep
// (the object itself is depth 1); anything else is 4xx here and never reaches the page thread.
// Connections wait in a door until a request's head is whole (GatedServer, ConnectionLimits):
// requests below the token are served by threads of their own, which nothing else holds. Bridge
// requests are handed to the page thread (BridgeExchange); the server's threads touch no control.
#pragma once

#include "BridgeExchange.h"
#include "ConnectionLimits.h"
#include "ServedFolder.h"
#include "SiteList.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace bridge {

class GatedServer;

class BridgeServer {
public:
    static constexpr size_t kMaxBodyBytes = 1u << 20;
    static constexpr size_t kMaxBodyDepth = 32;
    static constexpr int kHeartbeatMilliseconds = 1000;

    // folder, exchange and script outlive the server; token is the run's secret.
    BridgeServer(const ServedFolder& folder, BridgeExchange& exchange, std::string token,
                 std::string script, const ConnectionLimits& limits = ConnectionLimits());
    // The site route: exchange and sites outlive the server; key is the run's secret.
    BridgeServer(BridgeExchange& exchange, SiteList& sites, std::string key,
                 const ConnectionLimits& limits = ConnectionLimits());
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Binds 127.0.0.1:port (0: the kernel picks) and starts serving on threads of its own;
    // false (with *error) when the port cannot be bound.
    bool Start(int port, std::string* error);
    int Port() const { return m_port; }
    // http://127.0.0.1:PORT/TOKEN/ (the site route: http://127.0.0.1:PORT/)
    std::string Url() const;
    static constexpr const char* kKeyHeader = "Sonavel-Key";
    // Pages' event streams being served now (any thread): a page whose stream is open is there.
    int OpenStreams() const { return m_openStreams->load(); }
    // Stops listening, ends open streams and joins the server's threads. The exchange must
    // have been stopped first, so that no thread waits on the page thread.
    void Stop();

private:
    // Whether a request's head (GatedServer) presents the run's secret: its target is below
    // the token. Such requests are served by the page's threads; the others, refused but for
    // a client that spells the token otherwise, by threads of their own.
    bool Presents(const std::string& head) const;
    // 0 when the request may go on, else the status it is refused with.
    int Refusal(const httplib::Request& request) const;
    // A page's address as traces show it: its path below the token when it is one of ours,
    // and never with the token in it.
    std::string ShownUrl(const std::string& url) const;
    // The site route's checks: key, Origin and Host; a preflight is answered here (true). A
    // head presents the secret when it carries the key header.
    bool SitePresents(const std::string& head) const;
    int SiteRefusal(const httplib::Request& request) const;
    bool SitePreflight(const httplib::Request& request, httplib::Response& response) const;
    // What the paths begin with: "/TOKEN", or nothing on the site route.
    std::string Prefix() const { return m_sites ? std::string() : "/" + m_token; }
    void Get(const httplib::Request& request, httplib::Response& response);
    void Post(const httplib::Request& request, httplib::Response& response);
    void Stream(const std::string& session, httplib::Response& response);

    const ServedFolder* m_folder = nullptr; // null on the site route
    BridgeExchange& m_exchange;
    SiteList* m_sites = nullptr; // the site route's list, else null
    const std::string m_token;   // the token, or the site route's key
    const std::string m_script;
    const ConnectionLimits m_limits;
    std::unique_ptr<GatedServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    // Shared with each stream's content provider, which may outlive a request's handler.
    std::shared_ptr<std::atomic<int>> m_openStreams = std::make_shared<std::atomic<int>>(0);
};

} // namespace bridge
