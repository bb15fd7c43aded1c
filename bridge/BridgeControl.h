// The site server's side of the rendezvous socket (BridgeRendezvous): on a thread of its own,
// greets each native host of this user with the line it is given, hands each {"managed": [...]}
// line it reads to the site list, and counts the hosts connected.
#pragma once

#include "SiteList.h"

#include <atomic>
#include <string>
#include <thread>

namespace bridge {

class BridgeControl {
public:
    // sites outlives the control.
    explicit BridgeControl(SiteList& sites) : m_sites(sites) {}
    ~BridgeControl();
    BridgeControl(const BridgeControl&) = delete;
    BridgeControl& operator=(const BridgeControl&) = delete;

    // Serves the listening socket `listener` (which it then owns); greeting is one line of JSON.
    bool Start(int listener, std::string greeting);
    // Closes every connection and joins the thread.
    void Stop();
    // Native hosts connected now (any thread).
    int Hosts() const { return m_hosts.load(); }

private:
    void Loop();

    SiteList& m_sites;
    std::string m_greeting;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_hosts{0};
    std::thread m_thread;
};

} // namespace bridge
