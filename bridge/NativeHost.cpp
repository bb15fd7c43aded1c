#include "NativeHost.h"

#include "BridgeRendezvous.h"
#include "NativeMessaging.h"
#include "SiteList.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bridge {

namespace {

using nlohmann::json;

std::vector<std::string> Strings(const json& value) {
    std::vector<std::string> strings;
    if (value.is_array())
        for (const json& entry : value)
            if (entry.is_string())
                strings.push_back(entry.get<std::string>());
    return strings;
}

json SitesAnswer(SiteList& sites) {
    const SiteList::Sources sources = sites.Current();
    return json{{"type", "sites"},          {"sites", sites.All()},
                {"user", sources.user},     {"machine", sources.machine},
                {"managed", sources.managed}};
}

// The server's greeting line on the rendezvous socket.
bool ReadGreeting(int fd, json* greeting) {
    std::string line;
    char c;
    while (line.size() < 4096) {
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            break;
        line += c;
    }
    *greeting = json::parse(line, nullptr, false);
    return greeting->is_object() && (*greeting)["port"].is_number_integer() &&
           (*greeting)["key"].is_string();
}

bool SendManaged(int fd, const std::vector<std::string>& origins) {
    const std::string line = json{{"managed", origins}}.dump() + "\n";
    return send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
}

// Waits until the browser has written to `input`; false when the server's connection (when
// there is one) closes first. The server writes nothing after its greeting.
bool WaitForInput(int input, int server) {
    for (;;) {
        pollfd watched[2] = {{input, POLLIN, 0}, {server, POLLIN, 0}};
        const int count = poll(watched, server >= 0 ? 2 : 1, -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return true;
        if (server >= 0 && watched[1].revents)
            return false;
        if (watched[0].revents)
            return true;
    }
}

} // namespace

int NativeHost::Run(const std::string& program, int input, int output) {
    std::signal(SIGPIPE, SIG_IGN);
    NativeMessaging channel(input, output);
    SiteList sites(SiteList::UserFile(), SiteList::MachineFile());
    int server = -1;
    json greeting;
    for (;;) {
        // The server has gone (ended, or was ended): so does the host, and the extension, whose
        // port then closes, finds the bridge anew (a new server) when next it connects.
        if (!WaitForInput(input, server))
            break;
        json message;
        std::string error;
        const NativeMessaging::Read got = channel.Next(&message, &error);
        if (got == NativeMessaging::Read::Closed)
            break;
        json answer;
        if (got == NativeMessaging::Read::Invalid) {
            answer = json{{"type", "error"}, {"error", error}};
            channel.Send(answer);
            continue;
        }
        const std::string type =
            message.contains("type") && message["type"].is_string() ? message["type"].get<std::string>()
                                                                     : std::string();
        if (type == "hello") {
            if (server >= 0) {
                answer = json{{"type", "error"}, {"error", "out of order: hello came twice"}};
            } else {
                std::vector<std::string> rejected;
                sites.SetManaged(Strings(message.value("managed", json::array())), &rejected);
                server = BridgeRendezvous::Connect(program, &error);
                if (server >= 0 && !ReadGreeting(server, &greeting)) {
                    close(server);
                    server = -1;
                    error = "the bridge's server did not greet";
                }
                if (server < 0) {
                    answer = json{{"type", "error"}, {"error", error}};
                } else {
                    SendManaged(server, sites.Current().managed);
                    answer = json{{"type", "bridge"},
                                  {"port", greeting["port"]},
                                  {"key", greeting["key"]},
                                  {"sites", sites.All()}};
                    if (!rejected.empty())
                        answer["rejected"] = rejected;
                }
            }
        } else if (type.empty() || (type != "sites" && type != "allow" && type != "forbid" &&
                                    type != "managed")) {
            answer = json{{"type", "error"}, {"error", "unknown message type: " + type.substr(0, 64)}};
        } else if (server < 0) {
            answer = json{{"type", "error"}, {"error", "out of order: hello first"}};
        } else if (type == "sites") {
            answer = SitesAnswer(sites);
        } else if (type == "managed") {
            std::vector<std::string> rejected;
            sites.SetManaged(Strings(message.value("sites", json::array())), &rejected);
            SendManaged(server, sites.Current().managed);
            answer = SitesAnswer(sites);
            if (!rejected.empty())
                answer["rejected"] = rejected;
        } else {
            const std::string origin = message.value("origin", json()).is_string()
                                           ? message["origin"].get<std::string>()
                                           : std::string();
            std::string notice;
            const bool done = type == "allow" ? sites.Allow(origin, &notice)
                                              : sites.Forbid(origin, &notice);
            if (!done) {
                answer = json{{"type", "error"}, {"error", notice}};
            } else {
                answer = SitesAnswer(sites);
                if (!notice.empty())
                    answer["notice"] = notice;
            }
        }
        if (message.contains("id"))
            answer["id"] = message["id"];
        if (!channel.Send(answer))
            break;
    }
    if (server >= 0)
        close(server);
    return 0;
}

} // namespace bridge
