// The site bridge's C++ side: the native-messaging framing over a pipe, the site list (what an
// origin is, the files and how the sources merge) and the site route's checks over real HTTP
// (key, Origin, Host, CORS preflight).
#include "Bridge.h"
#include "BridgeServer.h"
#include "NativeHost.h"
#include "NativeMessaging.h"
#include "SiteList.h"

#include "com/ComInit.h"
#include "support/TestRoot.h"
#include "win32/Window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::string Frame(const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    return std::string(reinterpret_cast<const char*>(&length), sizeof length) + text;
}

// The framing reads what a browser writes into a pipe (written on a thread of its own, since
// a large frame is more than the pipe holds).
class FramingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(m_pipe), 0); }
    void TearDown() override {
        if (m_writer.joinable())
            m_writer.join();
        close(m_pipe[0]);
        if (m_pipe[1] >= 0)
            close(m_pipe[1]);
    }
    void Write(std::string bytes) {
        m_writer = std::thread([this, bytes]() {
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = write(m_pipe[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            close(m_pipe[1]);
            m_pipe[1] = -1;
        });
    }
    int m_pipe[2] = {-1, -1};
    std::thread m_writer;
};

TEST_F(FramingTest, BadFramesAreReportedAndTheStreamGoesOn) {
    const std::string big(bridge::NativeMessaging::kMaxMessageBytes + 1, ' ');
    Write(Frame("{\"type\":\"hello\"}") + Frame("[1,2]") + Frame("{\"a\":") +
          Frame("{\"s\":\"\xff\xfe\"}") + Frame(big) + Frame("{\"type\":\"sites\"}") +
          std::string("\x10\x00", 2));
    bridge::NativeMessaging channel(m_pipe[0], -1);
    json message;
    std::string error;
    EXPECT_EQ(channel.Next(&message, &error), bridge::NativeMessaging::Read::Message);
    EXPECT_EQ(message["type"], "hello");
    for (const char* why : {"not a JSON object", "not a JSON object", "not a JSON object",
                            "over 1 MiB"}) {
        error.clear();
        EXPECT_EQ(channel.Next(&message, &error), bridge::NativeMessaging::Read::Invalid);
        EXPECT_THAT(error, HasSubstr(why));
    }
    EXPECT_EQ(channel.Next(&message, &error), bridge::NativeMessaging::Read::Message);
    EXPECT_EQ(message["type"], "sites");
    // A length cut short by the end of input is the end.
    EXPECT_EQ(channel.Next(&message, &error), bridge::NativeMessaging::Read::Closed);
}

TEST_F(FramingTest, SentFramesCarryTheirLengthAndNothingOverTheLimitIsSent) {
    bridge::NativeMessaging channel(-1, m_pipe[1]);
    ASSERT_TRUE(channel.Send(json{{"type", "bridge"}, {"port", 1234}}));
    EXPECT_FALSE(channel.Send(json{{"big", std::string(bridge::NativeMessaging::kMaxMessageBytes, 'x')}}));
    close(m_pipe[1]);
    m_pipe[1] = -1;
    bridge::NativeMessaging reader(m_pipe[0], -1);
    json message;
    std::string error;
    ASSERT_EQ(reader.Next(&message, &error), bridge::NativeMessaging::Read::Message);
    EXPECT_EQ(message["port"], 1234);
    EXPECT_EQ(reader.Next(&message, &error), bridge::NativeMessaging::Read::Closed);
}

TEST(SiteOriginTest, OnlySchemeHostAndPortMakeAnOrigin) {
    const std::pair<const char*, const char*> kCases[] = {
        {"http://intranet", "http://intranet"},
        {"HTTPS://Records.Example.COM", "https://records.example.com"},
        {"http://intranet:80", "http://intranet"},
        {"https://intranet:443", "https://intranet"},
        {"http://intranet:443", "http://intranet:443"},
        {"http://127.0.0.2:8000", "http://127.0.0.2:8000"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://my_host.local", "http://my_host.local"},
        {"http://xn--bcher-kva.example", "http://xn--bcher-kva.example"},
        {"ftp://intranet", nullptr},
        {"intranet", nullptr},
        {"http://", nullptr},
        {"http://intranet/", nullptr},
        {"http://intranet/page.html", nullptr},
        {"http://intranet?x", nullptr},
        {"http://intranet#x", nullptr},
        {"http://user@intranet", nullptr},
        {"http://intranet:0", nullptr},
        {"http://intranet:65536", nullptr},
        {"http://intranet:080", nullptr},
        {"http://intranet:", nullptr},
        {"http://intranet:8x", nullptr},
        {"http://intra net", nullptr},
        {"http://intranet.", nullptr},
        {"http://a..b", nullptr},
        {"http://-a.b", nullptr},
        {"http://256.1.1.1", nullptr},
        {"http://1.2.3", nullptr},
        {"http://01.2.3.4", nullptr},
        {"http://[::1", nullptr},
        {"http://[1:2:3:4:5:6:7:8:9]", nullptr},
        {"http://in%74ranet", nullptr},
        {" http://intranet", nullptr},
        {"null", nullptr},
    };
    for (const auto& entry : kCases) {
        std::string origin;
        std::string error;
        const bool ok = bridge::SiteList::Normalize(entry.first, &origin, &error);
        if (entry.second) {
            EXPECT_TRUE(ok) << entry.first << ": " << error;
            EXPECT_EQ(origin, entry.second) << entry.first;
        } else {
            EXPECT_FALSE(ok) << entry.first << " gave " << origin;
            EXPECT_THAT(error, HasSubstr("not an origin"));
        }
    }
}

class SiteListTest : public testsupport::TempRootTest {
protected:
    std::string Machine() const { return RootPath("machine-sites"); }
};

TEST_F(SiteListTest, TheSourcesMergeAndEachChangeIsSeenAtTheNextQuestion) {
    ASSERT_TRUE(testsupport::WriteFileBytes(
        Machine(), "# the administrator's\n\nhttp://central:8080\nnot an origin\n  https://HR.example  \n"));
    bridge::SiteList sites(RootPath("sites"), Machine());
    EXPECT_TRUE(sites.Contains("http://central:8080"));
    EXPECT_TRUE(sites.Contains("https://hr.example:443"));
    EXPECT_FALSE(sites.Contains("http://central"));
    EXPECT_FALSE(sites.Contains("https://central:8080"));

    std::string notice;
    ASSERT_TRUE(sites.Allow("http://Intranet:80", &notice)) << notice;
    EXPECT_TRUE(sites.Contains("http://intranet"));
    // Another process's change (another SiteList on the same files) is seen too.
    bridge::SiteList other(RootPath("sites"), Machine());
    EXPECT_TRUE(other.Contains("http://intranet"));
    ASSERT_TRUE(other.Forbid("http://intranet", &notice));
    EXPECT_TRUE(notice.empty()) << notice;
    EXPECT_FALSE(sites.Contains("http://intranet"));

    std::vector<std::string> rejected;
    sites.SetManaged({"https://policy.example", "javascript:alert(1)"}, &rejected);
    EXPECT_THAT(rejected, ElementsAre("javascript:alert(1)"));
    EXPECT_TRUE(sites.Contains("https://policy.example"));
    EXPECT_THAT(sites.All(), ElementsAre("http://central:8080", "https://hr.example",
                                         "https://policy.example"));

    // The user cannot take away what the administrator allows; the notice says where it stays.
    ASSERT_TRUE(sites.Forbid("http://central:8080", &notice));
    EXPECT_THAT(notice, HasSubstr("machine-sites"));
    EXPECT_TRUE(sites.Contains("http://central:8080"));
    ASSERT_TRUE(testsupport::WriteFileBytes(Machine(), "http://other\n"));
    EXPECT_FALSE(sites.Contains("http://central:8080"));
}

TEST_F(SiteListTest, ABadOriginOrAnUnwritableFileIsRefused) {
    bridge::SiteList sites(RootPath("sites"), Machine());
    std::string error;
    EXPECT_FALSE(sites.Allow("http://intranet/path", &error));
    EXPECT_THAT(error, HasSubstr("not an origin"));
    // A folder where the file would go.
    ASSERT_EQ(mkdir(RootPath("sites").c_str(), 0700), 0);
    error.clear();
    EXPECT_FALSE(sites.Allow("http://intranet", &error));
    EXPECT_THAT(error, HasSubstr("cannot write"));
    EXPECT_FALSE(sites.Contains("http://intranet"));
}

// The site route's server with the page thread serving it; requests from a client thread.
class SiteRouteTest : public testsupport::TempRootTest {
protected:
    static constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    static constexpr const char* kSite = "http://intranet.example:8080";

    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        m_sites = std::make_unique<bridge::SiteList>(RootPath("sites"), RootPath("machine-sites"));
        std::string error;
        ASSERT_TRUE(m_sites->Allow(kSite, &error)) << error;
        m_bridge = std::make_unique<bridge::Bridge>();
        ASSERT_TRUE(m_bridge->Start());
        m_server = std::make_unique<bridge::BridgeServer>(m_bridge->Exchange(), *m_sites, kKey,
                                                        m_connectionLimits);
        ASSERT_TRUE(m_server->Start(0, &error)) << error;
        m_host = "127.0.0.1:" + std::to_string(m_server->Port());
    }
    void TearDown() override {
        if (m_bridge)
            m_bridge->Exchange().Stop();
        if (m_bridge)
            m_bridge->Shutdown();
        if (m_server)
            m_server->Stop();
        m_server.reset();
        m_bridge.reset();
        CoUninitialize();
        TempRootTest::TearDown();
    }

    struct Answer {
        int status = 0;
        std::string allowOrigin;
        std::string allowHeaders;
        std::string body;
    };
    // Sends the request from a client thread while this thread serves the bridge.
    Answer Send(const std::string& method, const std::string& path, const httplib::Headers& headers) {
        Answer answer;
        std::atomic<bool> done{false};
        std::thread client([&]() {
            httplib::Client http("127.0.0.1", m_server->Port());
            httplib::Request request;
            request.method = method;
            request.path = path;
            request.headers = headers;
            if (method == "POST") {
                request.body = "{\"url\":\"http://intranet.example:8080/\"}";
                request.set_header("Content-Type", "application/json");
            }
            httplib::Result result = http.send(request);
            if (result) {
                answer.status = result->status;
                answer.allowOrigin = result->get_header_value("Access-Control-Allow-Origin");
                answer.allowHeaders = result->get_header_value("Access-Control-Allow-Headers");
                answer.body = result->body;
            }
            done = true;
            PostMessageA(m_bridge->Window(), WM_NULL, 0, 0);
        });
        m_bridge->WaitUntil([&]() { return done.load(); });
        client.join();
        return answer;
    }
    httplib::Headers Good() const {
        return {{"Host", m_host}, {"Origin", kSite}, {bridge::BridgeServer::kKeyHeader, kKey}};
    }

    // One thread for requests that do not carry the key: a page's stream must not hold it.
    bridge::ConnectionLimits m_connectionLimits = [] {
        bridge::ConnectionLimits limits;
        limits.otherThreads = 1;
        return limits;
    }();
    std::unique_ptr<bridge::SiteList> m_sites;
    std::unique_ptr<bridge::Bridge> m_bridge;
    std::unique_ptr<bridge::BridgeServer> m_server;
    std::string m_host;
};

TEST_F(SiteRouteTest, ARequestWithTheKeyFromAnAllowedSiteOpensASession) {
    Answer answer = Send("POST", "/bridge/session", Good());
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.allowOrigin, kSite);
    EXPECT_TRUE(json::parse(answer.body)["session"].is_string()) << answer.body;
    // The origin as a browser may spell it with the default port is the same one.
    ASSERT_TRUE(m_sites->Allow("https://secure.example", &answer.body));
    httplib::Headers https = Good();
    https.erase("Origin");
    https.emplace("Origin", "https://secure.example");
    EXPECT_EQ(Send("POST", "/bridge/session", https).status, 200);
}

TEST_F(SiteRouteTest, WithoutTheKeyFromAnotherOriginOrUnderAnotherHostItIsRefused) {
    struct Case {
        const char* what;
        const char* header;
        std::vector<std::string> values; // empty: the header left out
    };
    const std::string wrongKey = std::string(kKey).substr(0, 63) + "0";
    const std::vector<Case> kCases = {
        {"no key", bridge::BridgeServer::kKeyHeader, {}},
        {"a wrong key", bridge::BridgeServer::kKeyHeader, {wrongKey}},
        {"a short key", bridge::BridgeServer::kKeyHeader, {"0123"}},
        {"two keys", bridge::BridgeServer::kKeyHeader, {kKey, kKey}},
        {"no Origin", "Origin", {}},
        {"another site", "Origin", {"http://elsewhere.example:8080"}},
        {"another port", "Origin", {"http://intranet.example:8081"}},
        {"another scheme", "Origin", {"https://intranet.example:8080"}},
        {"a null origin", "Origin", {"null"}},
        {"two origins", "Origin", {kSite, "http://elsewhere.example"}},
        {"a rebound name", "Host", {"attacker.example:" + std::to_string(m_server->Port())}},
        {"localhost", "Host", {"localhost:" + std::to_string(m_server->Port())}},
    };
    for (const Case& entry : kCases) {
        httplib::Headers headers = Good();
        headers.erase(entry.header);
        for (const std::string& value : entry.values)
            headers.emplace(entry.header, value);
        for (const char* method : {"POST", "GET"}) {
            Answer answer = Send(method, method == std::string("POST") ? "/bridge/session"
                                                                     : "/bridge/00ff/events",
                                 headers);
            EXPECT_EQ(answer.status, 403) << entry.what << " " << method;
            EXPECT_TRUE(answer.allowOrigin.empty()) << entry.what;
        }
    }
    // The token route's paths are not this route's.
    EXPECT_EQ(Send("GET", "/sonavel.js", Good()).status, 404);
}

TEST_F(SiteRouteTest, RequestsWithTheKeyAreThePagesAndAStreamHoldsNoOtherThread) {
    const std::string session =
        json::parse(Send("POST", "/bridge/session", Good()).body, nullptr, false)["session"];
    ASSERT_FALSE(session.empty());
    std::atomic<bool> opened{false};
    std::atomic<bool> stop{false};
    std::thread stream([&]() {
        httplib::Client http("127.0.0.1", m_server->Port());
        http.set_read_timeout(10, 0);
        httplib::Headers headers = Good();
        headers.erase("Host");
        http.Get(("/bridge/" + session + "/events").c_str(), headers,
                 [&](const char*, size_t) {
                     opened = true;
                     return !stop.load();
                 });
    });
    m_bridge->WaitUntil([&]() { return opened.load(); });
    // While the stream is open, another page's request (and a refusal) is still answered.
    EXPECT_EQ(Send("POST", "/bridge/session", Good()).status, 200);
    httplib::Headers keyless = Good();
    keyless.erase(bridge::BridgeServer::kKeyHeader);
    EXPECT_EQ(Send("POST", "/bridge/session", keyless).status, 403);
    stop = true;
    std::atomic<bool> joined{false};
    std::thread joiner([&]() {
        stream.join();
        joined = true;
        PostMessageA(m_bridge->Window(), WM_NULL, 0, 0);
    });
    m_bridge->WaitUntil([&]() { return joined.load(); });
    joiner.join();
}

TEST_F(SiteRouteTest, PreflightsAreAnsweredForAllowedOriginsAlone) {
    httplib::Headers preflight = {{"Host", m_host},
                                  {"Origin", kSite},
                                  {"Access-Control-Request-Method", "POST"},
                                  {"Access-Control-Request-Headers", "content-type"}};
    Answer answer = Send("OPTIONS", "/bridge/session", preflight);
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.allowOrigin, kSite);
    EXPECT_THAT(answer.allowHeaders, HasSubstr("Content-Type"));
    preflight.erase("Origin");
    preflight.emplace("Origin", "http://elsewhere.example");
    answer = Send("OPTIONS", "/bridge/session", preflight);
    EXPECT_EQ(answer.status, 403);
    EXPECT_TRUE(answer.allowOrigin.empty());
    // Forbidding the site takes effect at its next request.
    std::string notice;
    ASSERT_TRUE(m_sites->Forbid(kSite, &notice));
    EXPECT_EQ(Send("POST", "/bridge/session", Good()).status, 403);
}

} // namespace

namespace {

// The program itself, as a package's build runs it: --install writes into the folder given and
// names the path given, and nothing else (a temporary HOME catches a write to the user's).
TEST(SiteBridgeProgramTest, InstallWritesEachBrowsersManifestIntoTheFolderGiven) {
    const std::string home = testsupport::MakeTempDir("bridge-home");
    const std::string folder = home + "/out";
    const std::string program = SONAVEL_BINARY_DIR "/bin/sonavel-bridge";
    for (const char* browser : {"chromium", "firefox"}) {
        const std::string command = "HOME=" + home + " XDG_CONFIG_HOME= " + program +
                                    " --install " + browser + " --dir " + folder +
                                    " --program /usr/bin/sonavel-bridge >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const json manifest =
            json::parse(testsupport::ReadFileBytes(folder + "/sonavel.bridge.json"), nullptr, false);
        EXPECT_EQ(manifest["name"], "sonavel.bridge");
        EXPECT_EQ(manifest["path"], "/usr/bin/sonavel-bridge");
        EXPECT_EQ(manifest["type"], "stdio");
        if (browser == std::string("firefox"))
            EXPECT_EQ(manifest["allowed_extensions"], json::array({"bridge@sonavel"}));
        else
            EXPECT_EQ(manifest["allowed_origins"],
                      json::array({"chrome-extension://amccfilfhlefldigokcoonboknbedakp/"}));
    }
    struct stat info = {};
    EXPECT_NE(stat((home + "/.mozilla").c_str(), &info), 0);
    EXPECT_NE(stat((home + "/.config").c_str(), &info), 0);
    EXPECT_NE(std::system(("HOME=" + home + " " + program + " --install opera --dir " + folder +
                           " 2>/dev/null").c_str()),
              0);
    testsupport::RemoveTree(home);
}

} // namespace

namespace {

// The native host as a browser drives it, over pipes, with the built program started as its
// server (a real process on this test's machine root, ending a moment after the host).
class NativeHostTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        setenv("SONAVEL_BRIDGE_LINGER", "0", 1);
        setenv("SONAVEL_MACHINE_SITES", RootPath("machine-sites").c_str(), 1);
        ASSERT_EQ(pipe2(m_toHost, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(m_fromHost, O_CLOEXEC), 0);
        m_host = std::thread([this]() {
            m_code = bridge::NativeHost::Run(SONAVEL_BINARY_DIR "/bin/sonavel-bridge", m_toHost[0],
                                             m_fromHost[1]);
            close(m_fromHost[1]);
        });
    }
    void TearDown() override {
        if (m_toHost[1] >= 0)
            close(m_toHost[1]);
        if (m_host.joinable())
            m_host.join();
        close(m_toHost[0]);
        close(m_fromHost[0]);
        unsetenv("SONAVEL_BRIDGE_LINGER");
        unsetenv("SONAVEL_MACHINE_SITES");
        TempRootTest::TearDown();
    }
    void Write(const std::string& bytes) {
        ASSERT_EQ(write(m_toHost[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    json Ask(const std::string& text) {
        Write(Frame(text));
        bridge::NativeMessaging reader(m_fromHost[0], -1);
        json answer;
        std::string error;
        EXPECT_EQ(reader.Next(&answer, &error), bridge::NativeMessaging::Read::Message) << error;
        return answer;
    }
    int m_toHost[2] = {-1, -1};
    int m_fromHost[2] = {-1, -1};
    int m_code = -1;
    std::thread m_host;
};

TEST_F(NativeHostTest, BadAndOutOfOrderMessagesAreAnsweredAndTheHostGoesOn) {
    EXPECT_THAT(Ask("{\"type\":\"sites\",\"id\":1}").dump(), HasSubstr("out of order: hello first"));
    EXPECT_EQ(Ask("{\"type\":\"sites\",\"id\":1}")["id"], 1);
    EXPECT_THAT(Ask("not json")["error"].get<std::string>(), HasSubstr("not a JSON object"));
    EXPECT_THAT(Ask("{\"type\":\"launch\"}")["error"].get<std::string>(), HasSubstr("unknown message type"));
    EXPECT_THAT(Ask("{\"id\":2}")["error"].get<std::string>(), HasSubstr("unknown message type"));

    const json hello = Ask("{\"type\":\"hello\",\"managed\":[\"https://policy.example\",\"file:///\"]}");
    ASSERT_EQ(hello["type"], "bridge") << hello.dump();
    EXPECT_TRUE(hello["port"].is_number_integer());
    EXPECT_EQ(hello["key"].get<std::string>().size(), 64u);
    EXPECT_EQ(hello["sites"], json::array({"https://policy.example"}));
    EXPECT_EQ(hello["rejected"], json::array({"file:///"}));
    EXPECT_THAT(Ask("{\"type\":\"hello\"}")["error"].get<std::string>(), HasSubstr("hello came twice"));

    const json allowed = Ask("{\"type\":\"allow\",\"origin\":\"HTTP://Intranet:80\",\"id\":\"a\"}");
    EXPECT_EQ(allowed["user"], json::array({"http://intranet"}));
    EXPECT_EQ(allowed["id"], "a");
    EXPECT_THAT(Ask("{\"type\":\"allow\",\"origin\":\"http://intranet/x\"}")["error"].get<std::string>(),
                HasSubstr("not an origin"));
    // A second host (the browser's restarted background) finds the same server.
    bridge::SiteList sites(RootPath("sites"), RootPath("machine-sites"));
    EXPECT_TRUE(sites.Contains("http://intranet"));
    close(m_toHost[1]);
    m_toHost[1] = -1;
    m_host.join();
    EXPECT_EQ(m_code, 0);
}

} // namespace
