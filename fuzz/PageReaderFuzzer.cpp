// Arbitrary bytes as a page file, read as the host reads one: decoded to UTF-8 (byte order
// marks, a GB charset, code page 936), then split into objects, scripts and the body.
#include "HtmlPage.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::string text = host::HtmlPage::DecodeText(bytes, &error);
    if (!error.empty())
        return 0;
    host::HtmlPage page = host::HtmlPage::Parse(text);
    size_t seen = page.Title().size() + page.Notes().size();
    for (const host::PageItem& item : page.Items())
        seen += item.object.params.size() + item.script.text.size();
    return seen == static_cast<size_t>(-1);
}
