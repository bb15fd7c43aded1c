// The bridge's cost per request: a request answered on the page thread (handed over through
// the exchange and back) against one the HTTP threads answer alone (the bridge's script), both
// over one kept-alive local connection, while the session's stream is read as a page reads it. The page thread is a thread of the program running the
// bridge's message loop, as sonavel-host --serve runs it.
#include "Bridge.h"
#include "BridgeServer.h"
#include "ServedFolder.h"

#include "com/ComInit.h"
#include "win32/Window.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

const char kToken[] = "00112233445566778899aabbccddeeff";

// A served folder, the bridge on a page thread of its own and one session.
class Served {
public:
    Served() {
        char pattern[] = "/tmp/sonavel-bench-XXXXXX";
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = tmp ? std::string(tmp) + "/sonavel-bench-XXXXXX" : pattern;
        m_root = mkdtemp(dir.data());
        setenv("SONAVEL_ROOT", m_root.c_str(), 1);
        std::promise<int> port;
        std::future<int> started = port.get_future();
        m_pageThread = std::thread([this, &port]() {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            bridge::ServedFolder folder(m_root);
            std::string error;
            bridge::Bridge bridge;
            if (!folder.Open(&error) || !bridge.Start()) {
                port.set_value(0);
                return;
            }
            bridge::BridgeServer server(folder, bridge.Exchange(), kToken, std::string(2000, ' '));
            if (!server.Start(0, &error)) {
                port.set_value(0);
                return;
            }
            m_window = bridge.Window();
            port.set_value(server.Port());
            bridge.Run();
            bridge.Exchange().Stop();
            bridge.Shutdown();
            server.Stop();
            CoUninitialize();
        });
        m_port = started.get();
        if (m_port == 0) {
            std::fprintf(stderr, "the bridge did not start\n");
            std::exit(1);
        }
        httplib::Client client("127.0.0.1", m_port);
        auto answer = client.Post((Prefix() + "bridge/session").c_str(), "{}", "application/json");
        m_session = answer ? nlohmann::json::parse(answer->body).value("session", "") : "";
        // The session's stream, read as a page reads it (a session nobody reads is closed).
        m_streamThread = std::thread([this]() {
            httplib::Client stream("127.0.0.1", m_port);
            stream.set_read_timeout(30, 0);
            stream.Get((Prefix() + "bridge/" + m_session + "/events").c_str(),
                       [](const char*, size_t) { return true; });
        });
    }
    ~Served() {
        PostMessageA(m_window, WM_CLOSE, 0, 0);
        m_pageThread.join();
        m_streamThread.join();
        std::string command = "rm -rf '" + m_root + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", m_root.c_str());
    }
    int Port() const { return m_port; }
    std::string Prefix() const { return "/" + std::string(kToken) + "/"; }
    const std::string& Session() const { return m_session; }

private:
    std::string m_root;
    std::thread m_pageThread;
    std::thread m_streamThread;
    HWND m_window = nullptr;
    int m_port = 0;
    std::string m_session;
};

Served& Bridge() {
    static Served served;
    return served;
}

void BM_RequestAnsweredByTheHttpThread(benchmark::State& state) {
    Served& served = Bridge();
    httplib::Client client("127.0.0.1", served.Port());
    client.set_tcp_nodelay(true);
    const std::string path = served.Prefix() + "sonavel.js";
    for (auto _ : state) {
        auto answer = client.Get(path.c_str());
        if (!answer || answer->status != 200)
            state.SkipWithError("the script was not served");
    }
}
BENCHMARK(BM_RequestAnsweredByTheHttpThread)->UseRealTime();

void BM_RequestAnsweredOnThePageThread(benchmark::State& state) {
    Served& served = Bridge();
    httplib::Client client("127.0.0.1", served.Port());
    client.set_tcp_nodelay(true);
    const std::string path = served.Prefix() + "bridge/" + served.Session() + "/done";
    for (auto _ : state) {
        auto answer = client.Post(path.c_str(), "{\"seq\":0}", "application/json");
        if (!answer || answer->status != 200)
            state.SkipWithError("the page thread did not answer");
    }
}
BENCHMARK(BM_RequestAnsweredOnThePageThread)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
