#include "ServedFolder.h"

#include "HtmlPage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bridge {

namespace {

ServedFile Refused(int status, const std::string& why) {
    ServedFile file;
    file.status = status;
    file.contentType = "text/plain; charset=utf-8";
    file.body = why + "\n";
    return file;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Extension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return Lower(path.substr(dot + 1));
}

std::string ContentType(const std::string& extension) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html"},      {"htm", "text/html"},     {"js", "text/javascript"},
        {"css", "text/css"},        {"txt", "text/plain"},    {"json", "application/json"},
        {"xml", "application/xml"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
        {"gif", "image/gif"},       {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
        {"ico", "image/x-icon"},    {"wav", "audio/wav"},     {"mp3", "audio/mpeg"},
        {"vbs", "text/vbscript"},
    };
    for (const auto& type : kTypes)
        if (extension == type.first)
            return type.second;
    return "application/octet-stream";
}

std::string EscapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string EscapeUrl(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-._~", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The end of the first tag `name` (case-insensitive) in `page`, or npos.
size_t AfterTag(const std::string& lower, const std::string& name) {
    size_t at = 0;
    for (;;) {
        at = lower.find("<" + name, at);
        if (at == std::string::npos)
            return at;
        char next = at + name.size() + 1 < lower.size() ? lower[at + name.size() + 1] : '\0';
        if (next == '>' || next == '/' || std::isspace(static_cast<unsigned char>(next))) {
            size_t end = lower.find('>', at);
            return end == std::string::npos ? end : end + 1;
        }
        at += name.size() + 1;
    }
}

bool ReadAll(int fd, size_t size, std::string* bytes) {
    bytes->resize(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, &(*bytes)[got], size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes->resize(got);
    return got == size;
}

} // namespace

ServedFolder::ServedFolder(std::string root) : m_root(std::move(root)) {}

bool ServedFolder::Open(std::string* error) {
    char resolved[PATH_MAX];
    if (!realpath(m_root.c_str(), resolved)) {
        *error = m_root + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = m_root + ": not a folder";
        return false;
    }
    if (access(resolved, R_OK | X_OK) != 0) {
        *error = m_root + ": " + std::strerror(errno);
        return false;
    }
    m_root = resolved;
    return true;
}

ServedFile ServedFolder::Read(const std::string& path) const {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return Refused(400, "bad path");
    std::string relative;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string step = path.substr(start, end - start);
        if (step == "..")
            return Refused(403, "outside the served folder");
        if (!step.empty() && step != ".")
            relative += "/" + step;
        start = end + 1;
    }
    const std::string candidate = m_root + relative;
    char resolved[PATH_MAX];
    if (!realpath(candidate.c_str(), resolved))
        return Refused(errno == ENOENT || errno == ENOTDIR ? 404 : 403, "not found");
    const std::string real = resolved;
    if (real != m_root && real.compare(0, m_root.size() + 1, m_root + "/") != 0)
        return Refused(403, "outside the served folder");

    struct stat info;
    if (lstat(real.c_str(), &info) != 0)
        return Refused(404, "not found");
    if (S_ISDIR(info.st_mode)) {
        if (path.back() != '/') {
            ServedFile file = Refused(301, "moved");
            file.redirect = path + "/";
            return file;
        }
        const std::string index = real + "/index.html";
        struct stat indexInfo;
        if (lstat(index.c_str(), &indexInfo) == 0 && S_ISREG(indexInfo.st_mode))
            return Read(path + "index.html");
        return Listing(real, path);
    }
    if (!S_ISREG(info.st_mode))
        return Refused(403, "not an ordinary file");

    // O_NONBLOCK: should the name have become a FIFO since, the open does not wait for a writer.
    int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Refused(errno == ENOENT ? 404 : 403, "cannot be read");
    ServedFile file;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file = Refused(403, "not an ordinary file");
    } else if (static_cast<unsigned long long>(info.st_size) > kMaxFileBytes) {
        file = Refused(413, "too large to serve");
    } else if (!ReadAll(fd, static_cast<size_t>(info.st_size), &file.body)) {
        file = Refused(500, "read error");
    } else {
        const std::string extension = Extension(real);
        file.contentType = ContentType(extension);
        file.html = extension == "html" || extension == "htm";
        // Pages and scripts are text the page host reads too: the browser is told the
        // encoding the host reads them in, so both see the same text.
        if (file.html || extension == "js" || extension == "vbs")
            file.contentType +=
                std::string("; charset=") +
                host::HtmlPage::CharsetName(host::HtmlPage::DetectEncoding(file.body));
    }
    ::close(fd);
    return file;
}

ServedFile ServedFolder::Listing(const std::string& folder, const std::string& path) const {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return Refused(403, "cannot be read");
    std::vector<std::pair<std::string, bool>> entries;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const std::string full = folder + "/" + name;
        if (stat(full.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))
            entries.emplace_back(name, S_ISDIR(info.st_mode));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end());
    ServedFile file;
    file.contentType = "text/html; charset=utf-8";
    file.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(path) +
                "</title></head><body><h1>" + EscapeHtml(path) + "</h1><ul>\n";
    for (const auto& entry : entries) {
        const std::string name = entry.first + (entry.second ? "/" : "");
        file.body += "<li><a href=\"" + EscapeHtml(EscapeUrl(entry.first)) +
                     (entry.second ? "/" : "") + "\">" + EscapeHtml(name) + "</a></li>\n";
    }
    file.body += "</ul></body></html>\n";
    return file;
}

std::string ServedFolder::InjectScript(const std::string& page, const std::string& scriptUrl) {
    const std::string tag = "<script src=\"" + EscapeHtml(scriptUrl) + "\"></script>";
    const bool littleEndian = page.compare(0, 2, "\xFF\xFE") == 0;
    const bool utf16 = littleEndian || page.compare(0, 2, "\xFE\xFF") == 0;
    const size_t mark = utf16 ? 2 : page.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // The text after the mark, one character per code unit: ASCII in lower case, anything else
    // a character no tag holds.
    std::string lower;
    if (utf16) {
        for (size_t i = mark; i + 1 < page.size(); i += 2) {
            const auto first = static_cast<unsigned char>(page[i]);
            const auto second = static_cast<unsigned char>(page[i + 1]);
            const unsigned unit = littleEndian ? first | (second << 8) : (first << 8) | second;
            lower += unit < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(unit))) : '\x01';
        }
    } else {
        lower = Lower(page.substr(mark));
    }
    size_t at = AfterTag(lower, "head");
    if (at == std::string::npos)
        at = AfterTag(lower, "html");
    if (at == std::string::npos)
        at = AfterTag(lower, "!doctype");
    if (at == std::string::npos)
        at = 0;
    size_t firstScript = AfterTag(lower, "script");
    if (firstScript != std::string::npos) {
        size_t scriptStart = lower.rfind("<script", firstScript);
        if (scriptStart != std::string::npos && scriptStart < at)
            at = scriptStart;
    }
    if (!utf16)
        return page.substr(0, mark + at) + tag + page.substr(mark + at);
    std::string wideTag;
    for (char c : tag) {
        wideTag += littleEndian ? c : '\0';
        wideTag += littleEndian ? '\0' : c;
    }
    const size_t offset = mark + 2 * at;
    return page.substr(0, offset) + wideTag + page.substr(offset);
}

} // namespace bridge
