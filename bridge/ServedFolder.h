// The folder of pages that --serve offers: a request's path (decoded, below the token) names an
// ordinary file inside the folder, read whole, or a folder inside it, shown as its index.html
// or else as a list of its entries. Nothing outside the folder is reached: a ".." step, a NUL,
// or a symbolic link whose target lies outside is refused, and so is anything but an ordinary
// file or folder (a FIFO or a device is never opened for reading, so none can block).
//
// Any thread; the folder is read anew for every request.
#pragma once

#include <cstddef>
#include <string>

namespace bridge {

struct ServedFile {
    int status = 200;        // 200, or 403 / 404 / 413 / 500 with `body` saying why
    std::string contentType; // for 200; a page's or script's names the charset the page host
                             // reads it in (HtmlPage::DetectEncoding)
    std::string body;
    bool html = false;    // a page, into which the bridge's script goes (InjectScript)
    std::string redirect; // a folder named without its final '/': where it is (status 301)
};

class ServedFolder {
public:
    static constexpr size_t kMaxFileBytes = 64u << 20;

    // root: the folder as named on the command line; Open() makes it absolute and resolved.
    explicit ServedFolder(std::string root);
    // False (with *error) when the folder is not a folder that can be read.
    bool Open(std::string* error);
    const std::string& Root() const { return m_root; }

    // path: the request's path below the token, decoded, starting with '/'.
    ServedFile Read(const std::string& path) const;

    // Puts a <script src="scriptUrl"></script> into the page before its own scripts: after the
    // <head> tag, else after <html>, else after a doctype, else at the start (and never after
    // the page's first <script>); never before a byte order mark, and in UTF-16 for a page that
    // begins with a UTF-16 one.
    static std::string InjectScript(const std::string& page, const std::string& scriptUrl);

private:
    ServedFile Listing(const std::string& folder, const std::string& path) const;

    std::string m_root;
};

} // namespace bridge
