// Where the native host finds the site bridge's server process of the same user, and how it
// starts one: a Unix socket in $SONAVEL_ROOT/bridge/ (a folder only the user may enter), taken
// by one server at a time under bridge/lock. The server answers each connection with one line,
// {"port": N, "key": "..."}, and reads lines {"managed": [origins]} until the peer closes; it
// counts a connection as a native host (a browser's extension) that is present.
#pragma once

#include <string>

namespace bridge {

class BridgeRendezvous {
public:
    // $SONAVEL_ROOT/bridge, made (mode 0700) when missing; empty with *error when it cannot be.
    static std::string Folder(std::string* error);

    // Server: takes the folder's lock for the life of the process and listens on its socket.
    // Returns the listening descriptor, -1 with *error when it cannot, and -2 when another
    // server holds the lock.
    static int Listen(std::string* error);

    // Native host: a connection to the running server, starting `program --server` first
    // (a process of its own session, so that it outlives the browser's ending of the host)
    // when none answers; -1 with *error when none answers within a few seconds.
    static int Connect(const std::string& program, std::string* error);

    // Whether the socket's peer is a process of this user.
    static bool SameUser(int socket);
};

} // namespace bridge
