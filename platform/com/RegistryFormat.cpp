/*
 * Turns a registry tree into text and back, so that Parse can load what Serialize writes. Writing
 * walks the tree in order and escapes names and data so that a value stays on one line. Parsing
 * goes line by line: a section header selects the current key, and each value line after it is
 * read by a left-to-right cursor and stored in that key. The two halves share their prefixes and
 * escapes, so a change on one side needs its counterpart on the other.
 */
#include "com/RegistryFormat.h"

#include <cstdio>
#include <cstring>

namespace platform {
namespace registry {

namespace {

const char kHexDigits[] = "0123456789abcdef";

// Line breaks must be escaped because Parse splits the text at newlines before it looks at quotes.
// Bytes from 0x80 up pass through unchanged, which keeps UTF-8 intact.
std::string QuoteString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Two digits are written even for small values, since the reader takes exactly two
            // after \x: byte 0x1B splits into 1 and 11 and becomes \x1b.
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += kHexDigits[u >> 4];
                out += kHexDigits[u & 15];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Backslashes stay, as they separate the key names, while '%' starts an escape and so must be
// escaped itself: "50%" becomes "50%25".
std::string EncodeSectionName(const std::string& path) {
    std::string out;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '%') {
            out += '%';
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string HexBytes(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(bytes[i]);
        if (i)
            out += ',';
        out += kHexDigits[u >> 4];
        out += kHexDigits[u & 15];
    }
    return out;
}

std::string FormatData(const Value& value) {
    switch (value.type) {
    case REG_SZ:
        return QuoteString(value.data);
    case REG_EXPAND_SZ:
        return "expand:" + QuoteString(value.data);
    case REG_DWORD:
        // A REG_DWORD that is not four bytes long has no dword: form. It drops to the generic form
        // below, which keeps its exact bytes: 01 00 becomes hex(4):01,00.
        if (value.data.size() == 4) {
            DWORD number;
            std::memcpy(&number, value.data.data(), 4);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
            return buffer;
        }
        break;
    case REG_BINARY:
        return "hex:" + HexBytes(value.data);
    }
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    return prefix + HexBytes(value.data);
}

} // namespace

std::string Serialize(const Tree& tree) {
    std::string out = "; Sonavel registry. One [KEY] section per key, then its values; @ is the "
                      "default value.\n";
    for (const auto& entry : tree) {
        const Key& key = entry.second;
        // A path without a backslash is a root. An empty root can be skipped because Parse adds
        // the roots itself; any other empty key needs its section, or one without children would
        // be lost on reload.
        bool isRoot = key.path.find('\\') == std::string::npos;
        if (isRoot && key.values.empty())
            continue;
        out += "\n[" + EncodeSectionName(key.path) + "]\n";
        for (const Value& value : key.values) {
            // The default value has an empty name and gets a bare @. A value really named "@" is
            // quoted, so the two stay distinct.
            out += value.name.empty() ? std::string("@") : QuoteString(value.name);
            out += '=' + FormatData(value) + '\n';
        }
    }
    return out;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A cursor over one line: the methods read at m_pos and move it past what they accept, and it does
// not go beyond the line's length. The line is held by reference and must outlive the parser.
class LineParser {
public:
    LineParser(const std::string& line) : m_line(line) {}

    bool AtEnd() {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
            ++m_pos;
        return m_pos == m_line.size();
    }
    // On a mismatch the cursor stays put, so ParseData can try one prefix after another.
    bool Take(const char* literal) {
        size_t length = std::strlen(literal);
        if (m_line.compare(m_pos, length, literal) != 0)
            return false;
        m_pos += length;
        return true;
    }
    bool QuotedString(std::string* out) {
        if (!Take("\""))
            return false;
        out->clear();
        while (m_pos < m_line.size()) {
            char c = m_line[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (m_pos == m_line.size())
                return false;
            char escape = m_line[m_pos++];
            switch (escape) {
            case '\\':
            case '"':
                out->push_back(escape);
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'x': {
                int high = m_pos < m_line.size() ? HexValue(m_line[m_pos]) : -1;
                int low = m_pos + 1 < m_line.size() ? HexValue(m_line[m_pos + 1]) : -1;
                if (high < 0 || low < 0)
                    return false;
                out->push_back(static_cast<char>(high * 16 + low));
                m_pos += 2;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // Stops after eight digits, so the number fits in 32 bits; exactDigits 0 accepts one to eight.
    // A ninth digit stays unread and fails the caller's next check.
    bool HexNumber(unsigned long* out, size_t exactDigits) {
        size_t start = m_pos;
        unsigned long number = 0;
        while (m_pos < m_line.size() && HexValue(m_line[m_pos]) >= 0 && m_pos - start < 8)
            number = number * 16 + static_cast<unsigned long>(HexValue(m_line[m_pos++]));
        size_t digits = m_pos - start;
        *out = number;
        return digits > 0 && (exactDigits == 0 || digits == exactDigits);
    }
    bool HexByteList(std::string* out) {
        out->clear();
        // Nothing after the colon is valid and means empty data. Once a comma is taken another
        // byte must follow: "01,02" gives two bytes, "01," fails.
        if (AtEnd())
            return true;
        do {
            int high = m_pos < m_line.size() ? HexValue(m_line[m_pos]) : -1;
            int low = m_pos + 1 < m_line.size() ? HexValue(m_line[m_pos + 1]) : -1;
            if (high < 0 || low < 0)
                return false;
            out->push_back(static_cast<char>(high * 16 + low));
            m_pos += 2;
        } while (Take(","));
        return true;
    }

private:
    const std::string& m_line;
    size_t m_pos = 0;
};

bool ParseData(LineParser& p, Value* value, std::string* reason) {
    if (p.QuotedString(&value->data)) {
        value->type = REG_SZ;
    } else if (p.Take("expand:")) {
        value->type = REG_EXPAND_SZ;
        if (!p.QuotedString(&value->data)) {
            *reason = "a quoted string must follow expand:";
            return false;
        }
    } else if (p.Take("dword:")) {
        unsigned long number = 0;
        if (!p.HexNumber(&number, 8)) {
            *reason = "dword: needs eight hexadecimal digits";
            return false;
        }
        value->type = REG_DWORD;
        DWORD dword = static_cast<DWORD>(number);
        value->data.assign(reinterpret_cast<const char*>(&dword), 4);
    } else if (p.Take("hex:")) {
        value->type = REG_BINARY;
        if (!p.HexByteList(&value->data)) {
            *reason = "hex: needs bytes as two hexadecimal digits separated by commas";
            return false;
        }
    } else if (p.Take("hex(")) {
        unsigned long type = 0;
        if (!p.HexNumber(&type, 0) || !p.Take("):") || !p.HexByteList(&value->data)) {
            *reason = "hex(TYPE): needs a hexadecimal type and comma-separated bytes";
            return false;
        }
        value->type = static_cast<DWORD>(type);
    } else {
        *reason = "the data is not a string, expand:, dword:, hex: or hex(TYPE):";
        return false;
    }
    if (!p.AtEnd()) {
        *reason = "unexpected text after the data";
        return false;
    }
    return true;
}

bool DecodeSectionName(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        out->push_back(static_cast<char>(high * 16 + low));
        // With the loop's own ++i this steps over all of %HH: in "a%25b" the escape starts at
        // index 1 and the next character read is 'b' at 4.
        i += 2;
    }
    return true;
}

} // namespace

// Stops at the first bad line and may leave *tree partly filled, so a caller must discard it on
// failure; LoadLocked parses into a local tree for that.
bool Parse(const std::string& text, Tree* tree, int* badLine, std::string* reason) {
    tree->clear();
    AddRoots(tree);
    std::string current;
    Key* currentKey = nullptr; // the key of `current`
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Comments and blank lines may be indented, but a header or value must start in the first
        // column: the code below tests line[0], and the parser does not skip leading blanks.
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#')
            continue;
        *badLine = lineNumber;
        if (line[0] == '[') {
            // The last ']' ends the header, so a key name may contain one itself. It cannot be at
            // index 0, where the '[' is, so close - 1 does not wrap.
            size_t close = line.rfind(']');
            std::string name;
            if (close == std::string::npos ||
                line.find_first_not_of(" \t", close + 1) != std::string::npos ||
                !DecodeSectionName(line.substr(1, close - 1), &name)) {
                *reason = "a section must be [KEY PATH]";
                return false;
            }
            // A repeated header leads to the same key, and its values join those already read.
            // Inserting into a map does not move its elements, so currentKey stays valid.
            current = CreatePath(tree, name, &currentKey);
            if (current.empty()) {
                *reason = "the key path must start with HKEY_CLASSES_ROOT, HKEY_CURRENT_USER "
                          "or HKEY_LOCAL_MACHINE and have no empty names";
                return false;
            }
            continue;
        }
        if (current.empty()) {
            *reason = "a value before the first [KEY] section";
            return false;
        }
        LineParser p(line);
        Value value;
        if (!p.Take("@") && !p.QuotedString(&value.name)) {
            *reason = "a value must start with @ or a quoted name";
            return false;
        }
        if (!p.Take("=")) {
            *reason = "'=' must follow the value's name";
            return false;
        }
        if (!ParseData(p, &value, reason))
            return false;
        // Names compare folded and the later line wins: "Count" then "count" leaves one value, in
        // the first one's place but with the second's spelling and data.
        if (Value* existing = currentKey->Find(value.name))
            *existing = std::move(value);
        else
            currentKey->values.push_back(std::move(value));
    }
    *badLine = 0;
    return true;
}

} // namespace registry
} // namespace platform
