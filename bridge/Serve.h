// sonavel-host --serve: serves a folder of pages to a browser on 127.0.0.1 and hosts their
// controls over the bridge until a signal or the time-out ends it.
#pragma once

#include <string>

namespace bridge {

struct ServeOptions {
    std::string folder;
    int port = 0;      // 0: the kernel picks
    bool open = false; // start the desktop's browser on the URL
    double timeoutSeconds = 0;
};

// Runs on the calling thread, which is the page thread (in a single-threaded apartment).
// Prints "[Serve] URL" on standard output once it listens. Returns the exit code: 128 + the
// signal's number after SIGINT or SIGTERM, 2 when the time-out ends it, 1 when it cannot start.
int Serve(const ServeOptions& options);

} // namespace bridge
