// What the bridge's HTTP server grants the connections made to it (GatedServer).
#pragma once

#include <chrono>
#include <cstddef>

namespace bridge {

struct ConnectionLimits {
    // From the moment a connection is accepted, or has been answered and waits for its next
    // request, to the end of that request's head; a connection that takes longer is closed.
    std::chrono::milliseconds head{5000};
    // Connections waiting for their heads at once; beyond them the oldest is closed.
    size_t waiting = 256;
    // Threads that serve requests carrying the run's secret (each open page's stream holds one).
    size_t pageThreads = 64;
    // Threads that serve every other request (refusals, mostly), one request per connection.
    size_t otherThreads = 4;
};

} // namespace bridge
