// The bridge in one process: the test's thread is the page thread (Bridge), the server runs on
// its own threads, and a client thread plays the page in the browser over real HTTP with the
// test control. Values and errors across the bridge, what the host asks of a page inside a
// call and outside one, calls served while the host waits on the page, and a page that goes
// away while the host waits on it.
#include "Bridge.h"
#include "BridgeServer.h"
#include "HostTestControl.h"
#include "ModuleRegistration.h"
#include "ServedFolder.h"

#include "com/ComInit.h"
#include "support/TestRoot.h"
#include "win32/Trace.h"
#include "win32/Window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <climits>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using nlohmann::json;
using ::testing::HasSubstr;

namespace {

const char kToken[] = "00112233445566778899aabbccddeeff";

// The page's side of one session, over HTTP (any thread but the page thread).
class PageClient {
public:
    explicit PageClient(int port) : m_port(port), m_client("127.0.0.1", port) {}

    // POSTs to /TOKEN/bridge/PATH; the status (0 when there was no answer) and the JSON answer.
    std::pair<int, json> Post(const std::string& path, const json& body) {
        return PostText(path, body.dump());
    }
    std::pair<int, json> PostText(const std::string& path, const std::string& body) {
        auto result = m_client.Post(("/" + std::string(kToken) + "/bridge/" + path).c_str(), body,
                                    "application/json");
        if (!result)
            return {0, json()};
        return {result->status, json::parse(result->body, nullptr, false)};
    }
    std::string Start() {
        const json answer = Post("session", json{{"url", "http://test/page.html"}}).second;
        m_session = answer.is_object() ? answer.value("session", "") : "";
        return m_session;
    }
    json Create() {
        return Post(m_session + "/create",
                    json{{"classid", "clsid:{" HOST_TEST_CONTROL_CLSID "}"}, {"id", "ctl"}})
            .second;
    }
    // Calls the control's member `name` (resolved first) with `args`; the answer.
    json Call(const std::string& name, const json& args) {
        json resolved = Post(m_session + "/resolve", json{{"object", 0}, {"name", name}}).second;
        return Post(m_session + "/call", json{{"object", 0},
                                              {"dispid", resolved["dispid"]},
                                              {"name", name},
                                              {"invoke", "method"},
                                              {"args", args}})
            .second;
    }
    const std::string& Session() const { return m_session; }

    // Reads the session's stream on a thread of its own, until it ends.
    void OpenStream() {
        m_streamThread = std::thread([this]() {
            httplib::Client client("127.0.0.1", m_port);
            client.set_read_timeout(30, 0);
            std::string buffer;
            client.Get(("/" + std::string(kToken) + "/bridge/" + m_session + "/events").c_str(),
                       [&](const char* data, size_t length) {
                           buffer.append(data, length);
                           size_t end;
                           while ((end = buffer.find("\n\n")) != std::string::npos) {
                               std::string block = buffer.substr(0, end);
                               buffer.erase(0, end + 2);
                               std::lock_guard<std::mutex> lock(m_lock);
                               if (block.compare(0, 6, "data: ") == 0)
                                   m_events.push_back(json::parse(block.substr(6)));
                               else if (block.find("event: closed") != std::string::npos)
                                   m_streamClosed = true;
                               m_changed.notify_all();
                           }
                           return true;
                       });
            std::lock_guard<std::mutex> lock(m_lock);
            m_streamEnded = true;
            m_changed.notify_all();
        });
    }
    // The next event of the stream (null if none comes within 10 s).
    json NextEvent() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_events.empty(); });
        if (m_events.empty())
            return nullptr;
        json event = m_events.front();
        m_events.pop_front();
        return event;
    }
    // Whether the stream ended with its "closed" event (waiting up to 10 s).
    bool StreamClosed() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_streamEnded; });
        return m_streamClosed;
    }
    void JoinStream() {
        if (m_streamThread.joinable())
            m_streamThread.join();
    }

private:
    int m_port;
    httplib::Client m_client;
    std::string m_session;
    std::thread m_streamThread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<json> m_events;
    bool m_streamClosed = false;
    bool m_streamEnded = false;
};

// A loopback connection to `port` that has sent `text` and is then left as it is (-1 when it
// could not be made).
int SlowConnection(int port, const std::string& text) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has closed the connection (waiting up to 10 s for it).
bool ClosedByServer(int fd) {
    char byte;
    return recv(fd, &byte, 1, 0) == 0;
}

class BridgeTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        std::string error;
        ASSERT_TRUE(SUCCEEDED(host::RegisterModule(HOST_TEST_CONTROL_MODULE, false, &error)))
            << error;
        m_folder = std::make_unique<bridge::ServedFolder>(Root());
        ASSERT_TRUE(m_folder->Open(&error)) << error;
        m_bridge = std::make_unique<bridge::Bridge>(m_limits);
        ASSERT_TRUE(m_bridge->Start());
        m_server = std::make_unique<bridge::BridgeServer>(
            *m_folder, m_bridge->Exchange(), kToken, "// script", "// engine", m_connectionLimits);
        ASSERT_TRUE(m_server->Start(0, &error)) << error;
    }
    void TearDown() override {
        if (m_bridge)
            m_bridge->Exchange().Stop();
        // The streams end with the exchange.
        for (auto& client : m_clients)
            client->JoinStream();
        if (m_bridge)
            m_bridge->Shutdown();
        if (m_server)
            m_server->Stop();
        m_server.reset();
        m_bridge.reset();
        CoUninitialize();
        TempRootTest::TearDown();
    }

    // Runs `page` on a client thread while this thread, the page thread, serves the bridge.
    // The page thread must then be back in its own loop, waiting on the page no more; if it
    // is not within 10 s, that fails the test and the page is closed to end the waits.
    void AsPage(const std::function<void(PageClient&)>& page) {
        std::atomic<bool> done{false};
        std::atomic<bool> returned{false};
        m_clients.push_back(std::make_unique<PageClient>(m_server->Port()));
        PageClient& client = *m_clients.back();
        std::thread thread([&]() {
            page(client);
            done = true;
            PostMessageA(m_bridge->Window(), WM_NULL, 0, 0);
            for (int i = 0; i < 1000 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!returned && !client.Session().empty()) {
                ADD_FAILURE() << "the page thread still waits on the page";
                client.Post(client.Session() + "/close", json::object());
            }
        });
        m_bridge->WaitUntil([&]() { return done.load(); });
        returned = true;
        thread.join();
    }

    std::string ControlLog() { return testsupport::ReadFileBytes(RootPath(HOST_TEST_CONTROL_LOG)); }

    bridge::Bridge::Limits m_limits;
    bridge::ConnectionLimits m_connectionLimits;
    std::unique_ptr<bridge::ServedFolder> m_folder;
    std::unique_ptr<bridge::Bridge> m_bridge;
    std::unique_ptr<bridge::BridgeServer> m_server;
    std::vector<std::unique_ptr<PageClient>> m_clients;
};

TEST_F(BridgeTest, ValuesAndErrorsCrossTheBridgeAsTheControlSeesThem) {
    AsPage([](PageClient& page) {
        ASSERT_FALSE(page.Start().empty());
        json created = page.Create();
        EXPECT_EQ(created["object"], 0) << created.dump();
        EXPECT_EQ(created["members"], json::array()) << "the test control has no type information";

        EXPECT_EQ(page.Call("Add", json::array({2, 3}))["value"], 5);
        EXPECT_EQ(page.Call("echo", json::array({"grüße, 你好"}))["value"], "grüße, 你好");
        EXPECT_EQ(page.Call("Half", json::array({3}))["value"], 1.5);
        EXPECT_EQ(page.Call("Negate", json::array({true}))["value"], false);
        const std::pair<json, const char*> types[] = {
            {1, "VT_I4"},
            {1.5, "VT_R8"},
            {4294967296.0, "VT_R8"},
            {"1", "VT_BSTR"},
            {true, "VT_BOOL"},
            {nullptr, "VT_NULL"},
            {json{{"undefined", true}}, "VT_EMPTY"},
            {json{{"number", "NaN"}}, "VT_R8"},
        };
        for (const auto& type : types)
            EXPECT_EQ(page.Call("TypeOf", json::array({type.first}))["value"], type.second)
                << type.first.dump();

        json failed = page.Call("Fail", json::array());
        EXPECT_THAT(failed.value("error", ""), HasSubstr("Fail: DISP_E_EXCEPTION"));
        EXPECT_THAT(failed.value("error", ""), HasSubstr("the test control failed on purpose"));
        EXPECT_EQ(page.Post(page.Session() + "/resolve", json{{"object", 0}, {"name", "Nope"}})
                      .second["dispid"],
                  nullptr);
        EXPECT_EQ(
            page.Post(page.Session() + "/call", json{{"object", 0},
                                                     {"dispid", 1},
                                                     {"invoke", "method"},
                                                     {"args", json::array({json{{"object", 5}}})}})
                .first,
            400)
            << "an argument naming no object of the page";
    });
}

TEST_F(BridgeTest, WhatTheHostAsksInsideACallComesInThatCallsAnswer) {
    AsPage([](PageClient& page) {
        page.Start();
        page.Create();
        json callback = page.Call("CallBack", json::array({"onDone"}));
        EXPECT_EQ(callback["value"], 0);
        ASSERT_EQ(callback["events"].size(), 1u) << callback.dump();
        EXPECT_EQ(callback["events"][0]["kind"], "callback");
        EXPECT_EQ(callback["events"][0]["name"], "onDone");

        json box = page.Call("Box", json::array({"careful"}));
        EXPECT_EQ(box["value"], 1) << "IDOK";
        ASSERT_EQ(box["events"].size(), 1u) << box.dump();
        EXPECT_EQ(box["events"][0]["kind"], "alert");
        EXPECT_EQ(box["events"][0]["text"], "careful");

        json full = page.Call("GoFull", json::array());
        ASSERT_EQ(full["events"].size(), 1u) << full.dump();
        EXPECT_EQ(full["events"][0]["kind"], "fullscreen");
        EXPECT_EQ(page.Call("Echo", json::array({"x"}))["events"], json::array());
    });
}

TEST_F(BridgeTest, ACallbackOutsideACallWaitsForThePageAndServesItsCallsMeanwhile) {
    AsPage([](PageClient& page) {
        page.Start();
        page.Create();
        page.OpenStream();
        EXPECT_EQ(page.Call("PostCallBack", json::array({"later"}))["value"], true);
        json event = page.NextEvent();
        ASSERT_FALSE(event.is_null());
        EXPECT_EQ(event["kind"], "callback");
        EXPECT_EQ(event["name"], "later");
        // The host is inside the control's callback now; the page's calls are still served.
        EXPECT_EQ(page.Call("Echo", json::array({"while waiting"}))["value"], "while waiting");
        EXPECT_EQ(
            page.Post(page.Session() + "/done", json{{"seq", event["seq"]}, {"found", true}}).first,
            200);
        EXPECT_EQ(page.Call("Add", json::array({1, 1}))["value"], 2);
        page.Post(page.Session() + "/close", json::object());
        EXPECT_TRUE(page.StreamClosed());
    });
    // The session is torn down from the message loop once the callback's wait has ended.
    m_bridge->WaitUntil([this]() { return ControlLog().find("destroyed") != std::string::npos; });
    EXPECT_THAT(ControlLog(), HasSubstr("destroyed"));
}

TEST_F(BridgeTest, WaitsOnThePageNestAndTheirAnswersMayComeInEitherOrder) {
    AsPage([](PageClient& page) {
        page.Start();
        page.Create();
        page.OpenStream();
        page.Call("PostCallBack", json::array({"outer"}));
        json outer = page.NextEvent();
        ASSERT_FALSE(outer.is_null());
        // While the host waits on "outer", the control's next message calls the page again.
        EXPECT_EQ(page.Call("PostCallBack", json::array({"inner"}))["value"], true);
        json inner = page.NextEvent();
        ASSERT_FALSE(inner.is_null());
        EXPECT_EQ(inner["name"], "inner");
        EXPECT_NE(inner["seq"], outer["seq"]);
        // The outer wait's answer first: it is kept until the inner wait has ended.
        page.Post(page.Session() + "/done", json{{"seq", outer["seq"]}, {"found", true}});
        page.Post(page.Session() + "/done", json{{"seq", inner["seq"]}, {"found", true}});
        EXPECT_EQ(page.Call("Add", json::array({2, 2}))["value"], 4);
    });
    // AsPage returned: the page thread waits on the page no more.
    EXPECT_EQ(ControlLog(), "created\n") << "the page's control is still there";
}

TEST_F(BridgeTest, APageThatGoesAwayEndsTheHostsWaitAndItsControlsAreReleased) {
    AsPage([this](PageClient& page) {
        page.Start();
        page.Create();
        page.OpenStream();
        page.Call("PostCallBack", json::array({"never"}));
        ASSERT_FALSE(page.NextEvent().is_null());
        EXPECT_EQ(ControlLog().find("destroyed"), std::string::npos);
        page.Post(page.Session() + "/close", json::object());
        EXPECT_TRUE(page.StreamClosed());
        EXPECT_EQ(page.Call("Echo", json::array({"x"})).value("error", ""), "the page has gone");
    });
    // The session is torn down from the message loop once its wait has ended.
    m_bridge->WaitUntil([this]() { return ControlLog().find("destroyed") != std::string::npos; });
    EXPECT_THAT(ControlLog(), HasSubstr("created\ndestroyed window=0 site=0\n"));
}

TEST_F(BridgeTest, ABodyNestedDeeperThanTheBridgeReadsIsRefusedAndThePageIsStillServed) {
    AsPage([](PageClient& page) {
        const auto nested = [](size_t depth) {
            return "{\"url\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
        };
        const size_t limit = bridge::BridgeServer::kMaxBodyDepth;
        const std::pair<std::string, int> cases[] = {
            {nested(400000), 400}, // 800 kB, under the size limit
            {nested(limit + 1), 400},
            {"{\"url\":\"" + std::string(limit + 1, '[') + "\"}", 200}, // in a string: no nesting
            {nested(limit), 200},
        };
        for (const auto& c : cases)
            EXPECT_EQ(page.PostText("session", c.first).first, c.second) << c.first.substr(0, 60);
        ASSERT_FALSE(page.Start().empty());
        page.Create();
        EXPECT_EQ(page.Call("Add", json::array({2, 3}))["value"], 5);
    });
}

TEST_F(BridgeTest, ANumberOutsideItsFieldsRangeIsRefusedNamingTheField) {
    AsPage([this](PageClient& page) {
        page.Start();
        page.Create();
        const json add =
            page.Post(page.Session() + "/resolve", json{{"object", 0}, {"name", "Add"}})
                .second["dispid"];
        ASSERT_TRUE(add.is_number_integer()) << add.dump();
        const long long wrap = 1LL << 32;
        const json args = json::array({2, 3});
        const auto call = [&](json object, json dispid, json callArgs) {
            return json{
                {"object", object}, {"dispid", dispid}, {"invoke", "method"}, {"args", callArgs}};
        };
        struct Case {
            const char* action;
            json body;
            const char* field; // named in the refusal
        };
        const Case cases[] = {
            {"call", call(0, add.get<long long>() + wrap, args), "dispid"},
            {"call", call(0, add.get<long long>() - wrap, args), "dispid"},
            {"call", call(0, 2147483648LL, args), "dispid"},
            {"call", call(0, 1.5, args), "dispid"},
            {"call", call(wrap, add, args), "object"},
            {"call", call(-wrap, add, args), "object"},
            {"call", call(0, add, json::array({json{{"object", wrap}}, 3})), "argument"},
            {"resolve", json{{"object", wrap}, {"name", "Add"}}, "object"},
            {"create", json{{"classid", "clsid:{" HOST_TEST_CONTROL_CLSID "}"}, {"width", wrap}},
             "width"},
            {"create",
             json{{"classid", "clsid:{" HOST_TEST_CONTROL_CLSID "}"},
                  {"height", 18446744073709551615ULL}},
             "height"},
        };
        for (const Case& c : cases) {
            auto answer = page.Post(page.Session() + "/" + c.action, c.body);
            EXPECT_EQ(answer.first, 400) << c.body.dump() << " answered " << answer.second.dump();
            EXPECT_THAT(answer.second.value("error", ""), HasSubstr(c.field)) << c.body.dump();
        }
        // The ends of the ranges are not refused.
        EXPECT_EQ(page.Post(page.Session() + "/call", call(0, 2147483647, args)).first, 200);
        EXPECT_EQ(page.Post(page.Session() + "/call", call(0, -2147483647 - 1, args)).first, 200);
        EXPECT_EQ(page.Post(page.Session() + "/call", call(0, add, args)).second["value"], 5);
        EXPECT_EQ(ControlLog(), "created\n") << "no second control was made";
    });
}

TEST_F(BridgeTest, ObjectsAsTallAsTheLayoutHoldsStayInsideIt) {
    AsPage([](PageClient& page) {
        page.Start();
        const json tall =
            json{{"classid", "clsid:{" HOST_TEST_CONTROL_CLSID "}"}, {"height", INT_MAX}};
        for (int object = 0; object < 3; ++object) {
            ASSERT_EQ(page.Post(page.Session() + "/create", tall).second["object"], object);
            const json dispid =
                page.Post(page.Session() + "/resolve", json{{"object", object}, {"name", "Place"}})
                    .second["dispid"];
            const json place = page.Post(page.Session() + "/call", json{{"object", object},
                                                                        {"dispid", dispid},
                                                                        {"invoke", "method"},
                                                                        {"args", json::array()}})
                                   .second["value"];
            ASSERT_TRUE(place.is_string()) << place.dump();
            long long left = -1, top = -1, right = -1, bottom = -1;
            ASSERT_EQ(std::sscanf(place.get<std::string>().c_str(), "%lld %lld %lld %lld", &left,
                                  &top, &right, &bottom),
                      4);
            EXPECT_GE(top, 0) << "object " << object << ": " << place;
            EXPECT_GE(bottom, top) << "object " << object << ": " << place;
        }
    });
}

TEST_F(BridgeTest, TheTraceShowsThePagesPathAndNeverTheToken) {
    setenv("SONAVEL_DEBUG", "all", 1);
    platform::trace::Reload();
    ::testing::internal::CaptureStderr();
    const std::string address = "http://127.0.0.1:" + std::to_string(m_server->Port());
    AsPage([&](PageClient& page) {
        page.Post("session", json{{"url", address + "/" + kToken + "/sub/page.html?" + kToken}});
        page.Start();
        page.Create();
        page.OpenStream();
        page.Call("Echo", json::array({"x"}));
        page.Post(page.Session() + "/close", json::object());
        page.StreamClosed();
        httplib::Client client("127.0.0.1", m_server->Port());
        client.Get(("/" + std::string(kToken) + "/missing.html").c_str());
        client.Get("/wrong/page.html");
    });
    const std::string trace = ::testing::internal::GetCapturedStderr();
    unsetenv("SONAVEL_DEBUG");
    platform::trace::Reload();
    EXPECT_THAT(trace, HasSubstr("loaded /sub/page.html"));
    EXPECT_THAT(trace, HasSubstr("refused GET"));
    EXPECT_EQ(trace.find(kToken), std::string::npos) << trace;
}

TEST_F(BridgeTest, AnObjectIndexJustPastThePagesLastIsNoObject) {
    AsPage([](PageClient& page) {
        page.Start();
        const auto call = [&](int object, json args) {
            return page.Post(
                page.Session() + "/call",
                json{{"object", object}, {"dispid", 2}, {"invoke", "method"}, {"args", args}});
        };
        const auto resolve = [&](int object) {
            return page.Post(page.Session() + "/resolve",
                             json{{"object", object}, {"name", "Add"}});
        };
        // No object yet: index 0 is past the end of an empty list.
        EXPECT_EQ(call(0, json::array({1, 2})).first, 400);
        EXPECT_EQ(resolve(0).first, 400);
        page.Create();
        EXPECT_EQ(call(1, json::array({1, 2})).first, 400);
        EXPECT_EQ(resolve(1).first, 400);
        EXPECT_EQ(call(0, json::array({json{{"object", 1}}, 2})).first, 400);
        EXPECT_EQ(call(0, json::array({1, 2})).second["value"], 3);
    });
}

// A bridge that holds three pages at most.
class BridgeCapTest : public BridgeTest {
protected:
    BridgeCapTest() { m_limits.sessions = 3; }
};

// A bridge that closes a session whose stream nobody reads after 300 ms.
class BridgeGraceTest : public BridgeTest {
protected:
    BridgeGraceTest() { m_limits.streamGrace = std::chrono::milliseconds(300); }
};

TEST_F(BridgeCapTest, PagesBeyondTheCapAreRefusedUntilOneCloses) {
    AsPage([](PageClient& page) {
        page.Start();
        page.OpenStream();
        std::vector<std::string> others;
        for (int i = 0; i < 50; ++i) {
            auto answer = page.Post("session", json{{"url", "http://test/flood.html"}});
            if (answer.first == 200) {
                others.push_back(answer.second["session"]);
                continue;
            }
            EXPECT_EQ(answer.first, 503);
            EXPECT_THAT(answer.second.value("error", ""), HasSubstr("too many pages"));
        }
        EXPECT_EQ(others.size(), 2u);
        page.Create();
        EXPECT_EQ(page.Call("Add", json::array({1, 2}))["value"], 3) << "the open page is served";
        page.Post(others[0] + "/close", json::object());
        EXPECT_EQ(page.Post("session", json{{"url", "http://test/again.html"}}).first, 200);
        page.Post(page.Session() + "/close", json::object());
        page.StreamClosed();
    });
}

TEST_F(BridgeGraceTest, APageWhoseStreamIsNotReadIsClosedAndItsControlsReleased_Waits) {
    AsPage([this](PageClient& page) {
        PageClient reading(m_server->Port());
        reading.Start();
        reading.OpenStream();
        // This one never opens its stream.
        page.Start();
        page.Create();
        int status = 200;
        for (int i = 0; i < 200 && status != 410; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = page.Post(page.Session() + "/call", json{{"object", 0},
                                                              {"dispid", 2},
                                                              {"invoke", "method"},
                                                              {"args", json::array({1, 2})}})
                         .first;
        }
        EXPECT_EQ(status, 410) << "the page without a stream is gone";
        // The page that reads its stream lives on past the grace.
        reading.Create();
        EXPECT_EQ(reading.Call("Add", json::array({2, 2}))["value"], 4);
        reading.Post(reading.Session() + "/close", json::object());
        EXPECT_TRUE(reading.StreamClosed());
        reading.JoinStream();
    });
    m_bridge->WaitUntil([this]() { return ControlLog().find("destroyed") != std::string::npos; });
    EXPECT_THAT(ControlLog(), HasSubstr("created\ndestroyed"));
}

TEST_F(BridgeTest, SlowConnectionsWithoutTheTokenLeaveThePagesCallsAnswered) {
    // Each sends its first header line and then nothing more, as long as the test runs.
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd =
            SlowConnection(m_server->Port(), "GET /page.html HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        ASSERT_GE(fd, 0) << "connection " << i;
        slow.push_back(fd);
    }
    AsPage([](PageClient& page) {
        ASSERT_FALSE(page.Start().empty()) << "a new page is served";
        page.Create();
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(page.Call("Add", json::array({i, 1}))["value"], i + 1);
    });
    for (int fd : slow)
        close(fd);
}

// A server whose connections must finish their heads within 300 ms, eight at most waiting.
class BridgeDoorTest : public BridgeTest {
protected:
    BridgeDoorTest() {
        m_connectionLimits.head = std::chrono::milliseconds(300);
        m_connectionLimits.waiting = 8;
    }
};

TEST_F(BridgeDoorTest, AHeadNotFinishedInTimeOrPastTheWaitingCapClosesItsConnection_Waits) {
    const std::string partial = "POST /" + std::string(kToken) + "/bridge/session HTTP/1.1\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(SlowConnection(m_server->Port(), partial));
        ASSERT_GE(slow.back(), 0);
    }
    AsPage([&](PageClient& page) {
        // The oldest twelve are closed as the later ones come; the last eight when their time
        // is up. Even with the token, a head must come whole.
        for (int fd : slow)
            EXPECT_TRUE(ClosedByServer(fd));
        ASSERT_FALSE(page.Start().empty());
        page.Create();
        EXPECT_EQ(page.Call("Add", json::array({1, 1}))["value"], 2);
    });
    for (int fd : slow)
        close(fd);
}

TEST_F(BridgeTest, AStreamOfNoPageIsGone) {
    httplib::Client client("127.0.0.1", m_server->Port());
    auto result = client.Get(("/" + std::string(kToken) + "/bridge/abcdef/events").c_str());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 410);
}

} // namespace
