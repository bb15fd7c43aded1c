#include "SiteList.h"

#include "win32/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace bridge {

namespace {

bool IsDnsLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool ValidDnsName(const std::string& host) {
    if (host.empty() || host.size() > 253)
        return false;
    size_t start = 0;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        if (dot == std::string::npos)
            dot = host.size();
        const size_t length = dot - start;
        if (length == 0 || length > 63 || host[start] == '-' || host[dot - 1] == '-')
            return false;
        for (size_t i = start; i < dot; ++i)
            if (!IsDnsLabelChar(host[i]))
                return false;
        start = dot + 1;
    }
    // A name whose last label is all digits is an address, and then it must be one.
    size_t last = host.rfind('.');
    const std::string tail = last == std::string::npos ? host : host.substr(last + 1);
    return tail.find_first_not_of("0123456789") != std::string::npos;
}

// A dotted IPv4 address of four decimal parts without leading zeros.
bool ValidIpv4(const std::string& host) {
    int parts = 0;
    size_t start = 0;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        if (dot == std::string::npos)
            dot = host.size();
        const std::string part = host.substr(start, dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            (part.size() > 1 && part[0] == '0') || std::stoi(part) > 255)
            return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

// "[...]" holding hex digits and colons, with at most one "::", as browsers serialise it.
bool ValidIpv6(const std::string& host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']')
        return false;
    const std::string inner = host.substr(1, host.size() - 2);
    if (inner.find_first_not_of("0123456789abcdef:") != std::string::npos)
        return false;
    const size_t doubled = inner.find("::");
    if (doubled != std::string::npos && inner.find("::", doubled + 1) != std::string::npos)
        return false;
    int groups = 0;
    size_t start = 0;
    while (start <= inner.size()) {
        size_t colon = inner.find(':', start);
        if (colon == std::string::npos)
            colon = inner.size();
        const size_t length = colon - start;
        if (length > 4)
            return false;
        if (length > 0)
            ++groups;
        start = colon + 1;
    }
    return doubled != std::string::npos ? groups <= 7 : groups == 8;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ReadWhole(const std::string& path, bool* present) {
    *present = false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::string();
    *present = true;
    std::string text;
    char buffer[4096];
    size_t n;
    // A site list is small; a file past 1 MiB is not one.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20))
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

} // namespace

bool SiteList::Normalize(const std::string& text, std::string* origin, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = "not an origin (" + why + "): " + text.substr(0, 200);
        return false;
    };
    const std::string lowered = Lower(text);
    std::string scheme;
    if (lowered.compare(0, 7, "http://") == 0)
        scheme = "http";
    else if (lowered.compare(0, 8, "https://") == 0)
        scheme = "https";
    else
        return fail("http:// or https:// and a host");
    std::string rest = lowered.substr(scheme.size() + 3);
    if (rest.find_first_of("/?#@\\ \t\r\n%") != std::string::npos)
        return fail("only a scheme, a host and a port");
    std::string host = rest;
    std::string portText;
    const size_t bracket = rest.rfind(']');
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string::npos || portText[0] == '0')
            return fail("the port is 1 to 65535");
        if (std::stoi(portText) > 65535)
            return fail("the port is 1 to 65535");
    }
    if (!(ValidIpv6(host) || ValidIpv4(host) || ValidDnsName(host)))
        return fail("the host is a name or an address");
    if ((scheme == "http" && portText == "80") || (scheme == "https" && portText == "443"))
        portText.clear();
    *origin = scheme + "://" + host + (portText.empty() ? "" : ":" + portText);
    return true;
}

std::string SiteList::UserFile() {
    return platform::MachineRoot() + "/sites";
}

std::string SiteList::MachineFile() {
    const char* setting = std::getenv("SONAVEL_MACHINE_SITES");
    return setting && *setting ? std::string(setting) : std::string("/etc/sonavel/sites");
}

SiteList::SiteList(std::string userFile, std::string machineFile) {
    m_user.path = std::move(userFile);
    m_machine.path = std::move(machineFile);
}

std::vector<std::string> SiteList::Parse(const std::string& text, const std::string& path) {
    std::vector<std::string> origins;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        std::string origin;
        std::string error;
        if (Normalize(line, &origin, &error))
            origins.push_back(origin);
        else
            std::fprintf(stderr, "[Sites] %s:%d: %s\n", path.c_str(), number, error.c_str());
    }
    return origins;
}

void SiteList::Refresh(Cached* file) {
    struct stat info = {};
    if (stat(file->path.c_str(), &info) != 0) {
        file->present = false;
        file->origins.clear();
        return;
    }
    if (file->present && info.st_ino == file->inode && info.st_size == file->size &&
        info.st_mtim.tv_sec == file->modified.tv_sec &&
        info.st_mtim.tv_nsec == file->modified.tv_nsec)
        return;
    bool present = false;
    const std::string text = ReadWhole(file->path, &present);
    file->present = present;
    file->inode = info.st_ino;
    file->size = info.st_size;
    file->modified = info.st_mtim;
    file->origins = present ? Parse(text, file->path) : std::vector<std::string>();
}

bool SiteList::Contains(const std::string& origin) {
    std::string normal;
    std::string error;
    if (!Normalize(origin, &normal, &error))
        return false;
    platform::MutexLock lock(m_lock);
    Refresh(&m_user);
    Refresh(&m_machine);
    for (const std::vector<std::string>* list : {&m_user.origins, &m_machine.origins, &m_managed})
        if (std::find(list->begin(), list->end(), normal) != list->end())
            return true;
    return false;
}

SiteList::Sources SiteList::Current() {
    platform::MutexLock lock(m_lock);
    Refresh(&m_user);
    Refresh(&m_machine);
    return Sources{m_user.origins, m_machine.origins, m_managed};
}

std::vector<std::string> SiteList::All() {
    const Sources sources = Current();
    std::set<std::string> all;
    for (const std::vector<std::string>* list : {&sources.user, &sources.machine, &sources.managed})
        all.insert(list->begin(), list->end());
    return std::vector<std::string>(all.begin(), all.end());
}

void SiteList::SetManaged(const std::vector<std::string>& origins,
                          std::vector<std::string>* rejected) {
    std::vector<std::string> accepted;
    for (const std::string& text : origins) {
        std::string origin;
        std::string error;
        if (Normalize(text, &origin, &error))
            accepted.push_back(origin);
        else if (rejected)
            rejected->push_back(text);
    }
    platform::MutexLock lock(m_lock);
    m_managed = std::move(accepted);
}

bool SiteList::Allow(const std::string& origin, std::string* error) {
    return Change(origin, true, error);
}

bool SiteList::Forbid(const std::string& origin, std::string* error) {
    return Change(origin, false, error);
}

bool SiteList::Change(const std::string& text, bool add, std::string* error) {
    std::string origin;
    if (!Normalize(text, &origin, error))
        return false;
    platform::MutexLock lock(m_lock);
    const std::string& path = m_user.path;
    const std::string lockPath = path + ".lock";
    // Other processes (the popup's native host, the command line) change the file too.
    int lockFile = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFile < 0 || flock(lockFile, LOCK_EX) != 0) {
        *error = "cannot lock " + lockPath + ": " + std::strerror(errno);
        if (lockFile >= 0)
            close(lockFile);
        return false;
    }
    bool present = false;
    const std::string old = ReadWhole(path, &present);
    std::vector<std::string> origins = Parse(old, path);
    const bool had = std::find(origins.begin(), origins.end(), origin) != origins.end();
    bool ok = true;
    if (had != add) {
        if (add)
            origins.push_back(origin);
        else
            origins.erase(std::remove(origins.begin(), origins.end(), origin), origins.end());
        std::string body = "# Sites allowed to use Sonavel (sonavel-bridge --allow / --forbid)\n";
        for (const std::string& entry : origins)
            body += entry + "\n";
        const std::string temporary = path + ".new";
        FILE* file = std::fopen(temporary.c_str(), "wb");
        ok = file && std::fwrite(body.data(), 1, body.size(), file) == body.size();
        if (file)
            ok = (std::fflush(file) == 0 && fsync(fileno(file)) == 0) && ok;
        if (file && std::fclose(file) != 0)
            ok = false;
        if (ok && rename(temporary.c_str(), path.c_str()) != 0)
            ok = false;
        if (!ok) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            unlink(temporary.c_str());
        }
    }
    close(lockFile);
    if (!ok)
        return false;
    Refresh(&m_user);
    if (!add) {
        Refresh(&m_machine);
        for (const std::vector<std::string>* list : {&m_machine.origins, &m_managed})
            if (std::find(list->begin(), list->end(), origin) != list->end())
                *error = origin + " stays allowed by the administrator (" +
                         (list == &m_managed ? std::string("the browser's policy")
                                             : m_machine.path) + ")";
    }
    return true;
}

} // namespace bridge
