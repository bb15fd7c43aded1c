// The sites whose pages may use the control through the site bridge: one list, merged from
// three sources, each effective at the next request it is asked about:
//   the user's file          $SONAVEL_ROOT/sites (sonavel-bridge --allow/--forbid, the popup)
//   the machine's file       $SONAVEL_MACHINE_SITES, by default /etc/sonavel/sites (the
//                            administrator's; read only here)
//   the browser's policy     the extension's managed storage, handed over by the extension
// A file holds one origin a line; blank lines and lines starting with '#' are skipped, and a
// line that is not an origin is skipped with a warning on standard error.
//
// Thread-safe: the server's threads ask Contains while the native host changes the list.
#pragma once

#include "win32/ThreadSafety.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace bridge {

class SiteList {
public:
    // The origin `text` names, in the form browsers send it: lower-case scheme and host, the
    // scheme's default port left out. Only "http://HOST" or "https://HOST" with an optional
    // ":PORT" (1 to 65535) is an origin; HOST is a DNS name of letters, digits, '-' and '_'
    // labels, a dotted IPv4 address or a bracketed IPv6 address. False with *error otherwise.
    static bool Normalize(const std::string& text, std::string* origin, std::string* error);

    // $SONAVEL_ROOT/sites and $SONAVEL_MACHINE_SITES (or /etc/sonavel/sites), read anew.
    static std::string UserFile();
    static std::string MachineFile();

    SiteList(std::string userFile, std::string machineFile);
    SiteList(const SiteList&) = delete;
    SiteList& operator=(const SiteList&) = delete;

    struct Sources {
        std::vector<std::string> user;
        std::vector<std::string> machine;
        std::vector<std::string> managed;
    };

    // Whether the origin (as a browser sends it; normalised first) is in any of the lists.
    // A file that has changed since it was last read is read again.
    bool Contains(const std::string& origin) EXCLUDES(m_lock);
    // Every source's origins, and all of them in one sorted list without repeats.
    Sources Current() EXCLUDES(m_lock);
    std::vector<std::string> All() EXCLUDES(m_lock);

    // The browser's managed list; entries that are not origins are left out (*rejected).
    void SetManaged(const std::vector<std::string>& origins, std::vector<std::string>* rejected)
        EXCLUDES(m_lock);

    // Adds the origin to, or takes it out of, the user's file (written whole under a lock, then
    // renamed over the old one). False with *error when the origin is not one or the file cannot
    // be written. Forbid of an origin the machine or the policy allows succeeds for the user's
    // file and says so in *error, which is then a notice.
    bool Allow(const std::string& origin, std::string* error) EXCLUDES(m_lock);
    bool Forbid(const std::string& origin, std::string* error) EXCLUDES(m_lock);

private:
    struct Cached {
        std::string path;
        bool present = false;
        struct timespec modified = {};
        ino_t inode = 0;
        off_t size = 0;
        std::vector<std::string> origins;
    };
    static void Refresh(Cached* file);
    static std::vector<std::string> Parse(const std::string& text, const std::string& path);
    bool Change(const std::string& origin, bool add, std::string* error) EXCLUDES(m_lock);

    platform::Mutex m_lock;
    Cached m_user GUARDED_BY(m_lock);
    Cached m_machine GUARDED_BY(m_lock);
    std::vector<std::string> m_managed GUARDED_BY(m_lock);
};

} // namespace bridge
