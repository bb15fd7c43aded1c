// sonavel-bridge as the browsers' native-messaging host (sonavel.bridge): the extension's
// background connects, the browser starts the program with its pipes, and messages go both
// ways in NativeMessaging frames until the browser closes standard input.
//
// The extension asks, each message a JSON object with "type" (and an "id" that its answer
// carries back):
//   hello {managed: [origins]}  first, once: the server's port and key, and the sites
//                               -> {type: "bridge", port, key, sites: [...]}
//   sites                       -> {type: "sites", sites, user, machine, managed}
//   allow {origin}, forbid {origin}
//                               the user's file changed -> "sites" (with "notice" when the
//                               administrator's lists still allow a forbidden origin)
//   managed {sites: [origins]}  the browser's policy changed -> "sites"
// A frame that is not a JSON object, is over 1 MiB, has no known type or comes before hello is
// answered {type: "error", error} and the host goes on. The host ends when standard input
// closes, or when the server it found closes its connection.
#pragma once

#include <string>

namespace bridge {

class NativeHost {
public:
    // program: this program's path, started as the server when none runs. Returns the exit
    // code once standard input is closed.
    static int Run(const std::string& program, int input, int output);
};

} // namespace bridge
