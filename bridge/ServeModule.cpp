// The serving mode of sonavel-host as a module of its own (libsonavel-serve.so), so that the
// HTTP library and what it pulls in (TLS, compression) load only into a host that serves: the
// host opens it for --serve and calls SonavelServe. Only that entry point is exported.
#include "Serve.h"

extern "C" __attribute__((visibility("default"))) int SonavelServe(const char* folder, int port,
                                                                   int open,
                                                                   double timeoutSeconds) {
    bridge::ServeOptions options;
    options.folder = folder;
    options.port = port;
    options.open = open != 0;
    options.timeoutSeconds = timeoutSeconds;
    return bridge::Serve(options);
}
