// sonavel-bridge --server: the site bridge's server process, started by the first native host
// of the user's session and found again by later ones (BridgeRendezvous). It owns the page
// thread with the controls of every allowed page open in the browsers, and the loopback server
// they reach (BridgeServer's site route, under a fresh key). Because it is a process of its own,
// the controls outlive a browser's ending of a native host when it suspends or restarts the
// extension's background: a recording in progress finishes and is saved.
//
// It ends, releasing every control as a page's unloading does, once no native host has been
// connected and no page has had its event stream open for $SONAVEL_BRIDGE_LINGER seconds
// (default 5): the browsers have ended (their pages' streams break off when they do); or on
// SIGINT or SIGTERM.
#pragma once

namespace bridge {

class SiteServer {
public:
    // Runs on the calling thread, which becomes the page thread (in a single-threaded
    // apartment). Returns the exit code: 0 after an idle end or when another server already
    // runs, 1 when it cannot start, 128 + the signal's number after a signal.
    static int Run();
};

} // namespace bridge
