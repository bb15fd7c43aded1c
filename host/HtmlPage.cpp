#include "HtmlPage.h"

#include "win32/CodePage.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace host {

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Case-insensitive search for an ASCII needle.
size_t FindNoCase(const std::string& text, const std::string& needle, size_t from) {
    if (needle.empty() || text.size() < needle.size())
        return std::string::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() &&
               std::tolower(static_cast<unsigned char>(text[i + k])) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

typedef std::map<std::string, std::string> Attributes;

struct Tag {
    std::string name; // lower case
    bool closing = false;
    Attributes attributes; // names in lower case, values decoded; the first of a name wins
    size_t end = 0;        // just past '>'
};

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
           c == '.';
}

// Reads the tag that starts at text[pos] == '<'. False when what follows is not a tag.
bool ReadTag(const std::string& text, size_t pos, Tag* tag) {
    size_t i = pos + 1;
    if (i < text.size() && text[i] == '/') {
        tag->closing = true;
        ++i;
    }
    size_t nameBegin = i;
    while (i < text.size() && IsNameChar(text[i]))
        ++i;
    if (i == nameBegin || !std::isalpha(static_cast<unsigned char>(text[nameBegin])))
        return false;
    tag->name = Lower(text.substr(nameBegin, i - nameBegin));
    while (i < text.size() && text[i] != '>') {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/') {
            ++i;
            continue;
        }
        size_t attrBegin = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
               text[i] != '=' && text[i] != '>' && !(text[i] == '/' && i > attrBegin))
            ++i;
        if (i == attrBegin) {
            ++i;
            continue;
        }
        std::string name = Lower(text.substr(attrBegin, i - attrBegin));
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                char quote = text[i++];
                size_t valueEnd = text.find(quote, i);
                if (valueEnd == std::string::npos)
                    valueEnd = text.size();
                value = text.substr(i, valueEnd - i);
                i = valueEnd < text.size() ? valueEnd + 1 : valueEnd;
            } else {
                size_t valueBegin = i;
                while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
                       text[i] != '>')
                    ++i;
                value = text.substr(valueBegin, i - valueBegin);
            }
        }
        tag->attributes.emplace(name, DecodeEntities(value));
    }
    tag->end = i < text.size() ? i + 1 : text.size();
    return true;
}

std::string Attribute(const Tag& tag, const char* name) {
    auto it = tag.attributes.find(name);
    return it == tag.attributes.end() ? std::string() : it->second;
}

bool HasAttribute(const Tag& tag, const char* name) {
    return tag.attributes.count(name) != 0;
}

int PixelAttribute(const Tag& tag, const char* name) {
    std::string value = Attribute(tag, name);
    if (value.empty())
        return 0;
    long pixels = std::strtol(value.c_str(), nullptr, 10);
    return pixels > 0 && pixels < 100000 ? static_cast<int>(pixels) : 0;
}

// An event script's event attribute: "onload", "onload()", "OnDone(a, b)" leave "load" or
// "done" (lower case) in *event and "", "a, b" in *parameters. False for an empty event or a
// parameter list that is not identifiers separated by commas.
bool ReadEventName(std::string* event, std::string* parameters) {
    std::string name = *event;
    std::string list;
    const size_t open = name.find('(');
    if (open != std::string::npos) {
        if (name.back() != ')')
            return false;
        list = name.substr(open + 1, name.size() - open - 2);
        name = Trim(name.substr(0, open));
    }
    name = Lower(name);
    if (name.compare(0, 2, "on") == 0)
        name = name.substr(2);
    if (name.empty())
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    std::string names;
    size_t start = 0;
    while (!Trim(list).empty() && start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string parameter = Trim(list.substr(start, comma - start));
        if (parameter.empty() ||
            !(std::isalpha(static_cast<unsigned char>(parameter[0])) || parameter[0] == '_' ||
              parameter[0] == '$'))
            return false;
        for (char c : parameter) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$')
                return false;
        }
        names += (names.empty() ? "" : ", ") + parameter;
        start = comma + 1;
    }
    *event = name;
    *parameters = names;
    return true;
}

// Whether a type or language attribute names the script language the host runs.
bool IsJavaScript(const std::string& type) {
    std::string kind = Lower(Trim(type.substr(0, type.find(';'))));
    if (kind.empty())
        return true;
    static const char* const kKinds[] = {"text/javascript",
                                         "application/javascript",
                                         "application/x-javascript",
                                         "text/ecmascript",
                                         "application/ecmascript",
                                         "text/jscript",
                                         "javascript",
                                         "jscript",
                                         "ecmascript",
                                         "livescript",
                                         "text/livescript"};
    for (const char* known : kKinds) {
        if (kind == known)
            return true;
    }
    // JavaScript1.2 and the like.
    return kind.compare(0, 10, "javascript") == 0;
}

// UTF-8 from the UTF-16 code units that follow the 2-byte mark; false, with what is wrong in
// *why, when the bytes end in the middle of a unit or a surrogate has no partner.
bool Utf16ToUtf8(const std::string& bytes, bool littleEndian, std::string* text,
                 std::string* why) {
    if (bytes.size() % 2 != 0) {
        *why = "ends in the middle of a character";
        return false;
    }
    auto unitAt = [&](size_t at) -> unsigned long {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return littleEndian ? first | (second << 8) : (first << 8) | second;
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 2; at < bytes.size(); at += 2) {
        unsigned long cp = unitAt(at);
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            const unsigned long low = at + 2 < bytes.size() ? unitAt(at + 2) : 0;
            if (cp > 0xDBFF || low < 0xDC00 || low > 0xDFFF) {
                *why = "holds a broken surrogate pair at byte " + std::to_string(at);
                return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        AppendUtf8(out, cp);
    }
    *text = std::move(out);
    return true;
}

} // namespace

bool IsWellFormedUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t extra;
        unsigned long cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string DecodeEntities(const std::string& text) {
    static const std::map<std::string, unsigned long> kNamed = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        size_t semi = text.find(';', i + 1);
        if (semi == std::string::npos || semi - i > 10) {
            out += text[i++];
            continue;
        }
        std::string name = text.substr(i + 1, semi - i - 1);
        unsigned long cp = 0;
        bool known = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string digits = name.substr(hex ? 2 : 1);
            char* end = nullptr;
            cp = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            known = !digits.empty() && end && *end == '\0' && cp > 0 && cp <= 0x10FFFF &&
                    !(cp >= 0xD800 && cp <= 0xDFFF);
        } else {
            auto it = kNamed.find(Lower(name));
            if (it != kNamed.end()) {
                cp = it->second;
                known = true;
            }
        }
        if (!known) {
            out += text[i++];
            continue;
        }
        AppendUtf8(out, cp);
        i = semi + 1;
    }
    return out;
}

bool HtmlPage::IsVbScript(const std::string& type) {
    std::string kind = Lower(Trim(type.substr(0, type.find(';'))));
    return kind == "vbscript" || kind == "text/vbscript" || kind == "vbs" || kind == "text/vbs" ||
           kind == "application/x-vbscript";
}

bool HtmlPage::IsGbCharset(const std::string& charset) {
    std::string name = Lower(Trim(charset));
    return name == "gb2312" || name == "gbk" || name == "gb18030" || name == "cp936" ||
           name == "windows-936" || name == "x-gbk";
}

TextEncoding HtmlPage::DetectEncoding(const std::string& bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return TextEncoding::Utf8;
    if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        return TextEncoding::Utf16LittleEndian;
    if (bytes.compare(0, 2, "\xFE\xFF") == 0)
        return TextEncoding::Utf16BigEndian;
    bool declaresGb = false;
    size_t charset = FindNoCase(bytes.substr(0, 4096), "charset=", 0);
    if (charset != std::string::npos) {
        size_t begin = charset + 8;
        while (begin < bytes.size() && (bytes[begin] == '"' || bytes[begin] == '\''))
            ++begin;
        size_t end = begin;
        while (end < bytes.size() && IsNameChar(bytes[end]))
            ++end;
        declaresGb = IsGbCharset(bytes.substr(begin, end - begin));
    }
    return declaresGb || !IsWellFormedUtf8(bytes) ? TextEncoding::AnsiCodePage
                                                  : TextEncoding::Utf8;
}

const char* HtmlPage::CharsetName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf16LittleEndian:
        return "utf-16le";
    case TextEncoding::Utf16BigEndian:
        return "utf-16be";
    case TextEncoding::AnsiCodePage:
        return "gbk";
    case TextEncoding::Utf8:
        break;
    }
    return "utf-8";
}

std::string HtmlPage::DecodeText(const std::string& bytes, std::string* error) {
    const TextEncoding encoding = DetectEncoding(bytes);
    switch (encoding) {
    case TextEncoding::Utf8:
        return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    case TextEncoding::AnsiCodePage:
        return platform::AnsiToUtf8(bytes);
    case TextEncoding::Utf16LittleEndian:
    case TextEncoding::Utf16BigEndian:
        break;
    }
    const bool littleEndian = encoding == TextEncoding::Utf16LittleEndian;
    std::string text;
    std::string why;
    if (Utf16ToUtf8(bytes, littleEndian, &text, &why))
        return text;
    if (error)
        *error = std::string("UTF-16 text (byte order mark ") + (littleEndian ? "FF FE" : "FE FF") +
                 ") " + why;
    return std::string();
}

HtmlPage HtmlPage::Parse(const std::string& markup) {
    HtmlPage page;
    int line = 1;
    size_t counted = 0; // newlines are counted up to here
    auto lineAt = [&](size_t pos) {
        for (; counted < pos && counted < markup.size(); ++counted) {
            if (markup[counted] == '\n')
                ++line;
        }
        return line;
    };

    bool objectOpen = false;
    PageItem object;
    auto closeObject = [&]() {
        if (objectOpen)
            page.m_items.push_back(object);
        objectOpen = false;
    };

    size_t pos = 0;
    while ((pos = markup.find('<', pos)) != std::string::npos) {
        if (markup.compare(pos, 4, "<!--") == 0) {
            size_t end = markup.find("-->", pos + 4);
            pos = end == std::string::npos ? markup.size() : end + 3;
            continue;
        }
        if (markup.compare(pos, 2, "<!") == 0 || markup.compare(pos, 2, "<?") == 0) {
            size_t end = markup.find('>', pos);
            pos = end == std::string::npos ? markup.size() : end + 1;
            continue;
        }
        Tag tag;
        if (!ReadTag(markup, pos, &tag)) {
            ++pos;
            continue;
        }
        int tagLine = lineAt(pos);
        pos = tag.end;
        if (tag.closing) {
            if (tag.name == "object")
                closeObject();
            continue;
        }
        if (tag.name == "script") {
            size_t close = FindNoCase(markup, "</script", pos);
            size_t textEnd = close == std::string::npos ? markup.size() : close;
            PageItem item;
            item.kind = PageItem::Kind::Script;
            item.script.line = lineAt(pos);
            item.script.text = markup.substr(pos, textEnd - pos);
            item.script.src = Trim(Attribute(tag, "src"));
            size_t closeEnd =
                close == std::string::npos ? std::string::npos : markup.find('>', close);
            pos = closeEnd == std::string::npos ? markup.size() : closeEnd + 1;
            std::string type =
                HasAttribute(tag, "type") ? Attribute(tag, "type") : Attribute(tag, "language");
            // A type the host does not run yields to a language it does (type="text/vbscript"
            // beside language="VBScript" alike).
            if (!IsJavaScript(type) && !IsVbScript(type) && IsVbScript(Attribute(tag, "language")))
                type = Attribute(tag, "language");
            const bool vbscript = IsVbScript(type);
            if (!IsJavaScript(type) && !vbscript) {
                page.m_notes.push_back("line " + std::to_string(tagLine) + ": script of type \"" +
                                       type + "\" skipped");
                continue;
            }
            item.script.language = vbscript ? ScriptLanguage::VBScript : ScriptLanguage::JavaScript;
            if (HasAttribute(tag, "for") || HasAttribute(tag, "event")) {
                std::string target = Lower(Trim(Attribute(tag, "for")));
                std::string event = Trim(Attribute(tag, "event"));
                std::string parameters;
                if (!ReadEventName(&event, &parameters) || target.empty() ||
                    !item.script.src.empty()) {
                    page.m_notes.push_back("line " + std::to_string(tagLine) +
                                           ": event script for \"" + Attribute(tag, "for") +
                                           "\" event \"" + Attribute(tag, "event") +
                                           "\" skipped");
                    continue;
                }
                item.script.forObject = target;
                item.script.event = event;
                item.script.parameters = parameters;
            }
            page.m_items.push_back(item);
            continue;
        }
        if (tag.name == "style" || tag.name == "textarea" || tag.name == "title" ||
            tag.name == "xmp") {
            size_t close = FindNoCase(markup, "</" + tag.name, pos);
            size_t textEnd = close == std::string::npos ? markup.size() : close;
            if (tag.name == "title" && page.m_title.empty())
                page.m_title = Trim(DecodeEntities(markup.substr(pos, textEnd - pos)));
            size_t closeEnd =
                close == std::string::npos ? std::string::npos : markup.find('>', close);
            pos = closeEnd == std::string::npos ? markup.size() : closeEnd + 1;
            continue;
        }
        if (tag.name == "object") {
            closeObject();
            const std::string codeBase = Attribute(tag, "codebase");
            object = PageItem();
            object.kind = PageItem::Kind::Object;
            object.object.id = Trim(Attribute(tag, "id"));
            if (object.object.id.empty())
                object.object.id = Trim(Attribute(tag, "name"));
            object.object.classId = Trim(Attribute(tag, "classid"));
            object.object.codeBase = codeBase;
            object.object.width = PixelAttribute(tag, "width");
            object.object.height = PixelAttribute(tag, "height");
            object.object.line = tagLine;
            objectOpen = true;
            continue;
        }
        if (tag.name == "param" && objectOpen) {
            object.object.params.emplace_back(Attribute(tag, "name"), Attribute(tag, "value"));
            continue;
        }
        if (tag.name == "body") {
            closeObject();
            PageItem item;
            item.kind = PageItem::Kind::Body;
            item.body.line = tagLine;
            item.body.hasOnload = HasAttribute(tag, "onload");
            item.body.onload = Attribute(tag, "onload");
            item.body.language = Attribute(tag, "language");
            page.m_items.push_back(item);
            continue;
        }
    }
    closeObject();
    return page;
}

} // namespace host
