/*
 * Turns source text into tokens on demand, moving a forward cursor, m_pos, together with a line
 * counter, m_line. Next and Peek share a one-token buffer; when it is empty they call Scan, which
 * skips blanks and comments, looks at the first character left and hands strings, numbers and
 * directives to their own scanners. A malformed token ends the scan with a CompileError.
 */
#include "Lexer.h"

#include "CompileError.h"

#include <cctype>

namespace rc {

Lexer::Lexer(std::string fileName, std::string source)
    : m_fileName(std::move(fileName)), m_source(std::move(source)) {}

// The reference is to m_peeked, so its contents last only until a later Peek scans again; copy the
// token to keep it. Repeated calls without Next give the same token.
const Token& Lexer::Peek() {
    if (!m_havePeeked) {
        m_peeked = Scan();
        m_havePeeked = true;
    }
    return m_peeked;
}

Token Lexer::Next() {
    if (m_havePeeked) {
        m_havePeeked = false;
        return m_peeked;
    }
    return Scan();
}

// Reports the line the scan has reached. After a Peek that can lie beyond the token a caller is
// still handling, which is why tokens carry their own line.
void Lexer::Fail(const std::string& message) const {
    throw CompileError(m_fileName, m_line, message);
}

void Lexer::SkipSpaceAndComments() {
    while (m_pos < m_source.size()) {
        char c = m_source[m_pos];
        if (c == '\n') {
            ++m_line;
            ++m_pos;
            // Set only by a newline outside a block comment. Blanks leave the flag alone, so an
            // indented '#' still counts as starting its line.
            m_lineStart = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++m_pos;
        } else if (m_source.compare(m_pos, 2, "//") == 0) {
            while (m_pos < m_source.size() && m_source[m_pos] != '\n')
                ++m_pos;
        } else if (m_source.compare(m_pos, 2, "/*") == 0) {
            size_t end = m_source.find("*/", m_pos + 2);
            if (end == std::string::npos)
                Fail("unterminated comment");
            for (size_t i = m_pos; i < end; ++i)
                m_line += m_source[i] == '\n';
            m_pos = end + 2;
        } else {
            return;
        }
    }
}

Token Lexer::Scan() {
    SkipSpaceAndComments();
    Token token;
    // Taken after the skip, so it is the line the token starts on. At the end of the source the
    // default kind, End, is returned, and again on later calls.
    token.line = m_line;
    if (m_pos >= m_source.size())
        return token;
    char c = m_source[m_pos];
    bool lineStart = m_lineStart;
    m_lineStart = false;
    if (c == '#') {
        if (!lineStart)
            Fail("'#' must start a line");
        return ScanDirective();
    }
    if (c == '"' || (c == 'L' && m_pos + 1 < m_source.size() && m_source[m_pos + 1] == '"')) {
        // The L prefix is dropped, so L"x" and "x" give the same token; an L without a quote after
        // it is read as a name.
        if (c == 'L')
            ++m_pos;
        return ScanString();
    }
    if (std::isdigit(static_cast<unsigned char>(c)))
        return ScanNumber();
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t start = m_pos;
        while (
            m_pos < m_source.size() &&
            (std::isalnum(static_cast<unsigned char>(m_source[m_pos])) || m_source[m_pos] == '_'))
            ++m_pos;
        token.kind = Token::Name;
        token.text = m_source.substr(start, m_pos - start);
        return token;
    }
    // Signs are tokens of their own: "-1" comes out as '-' and 1, and the parser applies the sign.
    if (std::string(",|()-+~&{}").find(c) != std::string::npos) {
        ++m_pos;
        token.kind = Token::Punct;
        token.text = std::string(1, c);
        return token;
    }
    Fail(std::string("unexpected character '") + c + "'");
}

Token Lexer::ScanDirective() {
    Token token;
    token.kind = Token::Directive;
    token.line = m_line;
    ++m_pos; // '#'
    std::string text;
    while (m_pos < m_source.size() && m_source[m_pos] != '\n') {
        // A backslash before the newline joins the next line on with a space. The token keeps the
        // number of its first line while m_line moves on.
        if (m_source[m_pos] == '\\' && m_pos + 1 < m_source.size() && m_source[m_pos + 1] == '\n') {
            m_pos += 2;
            ++m_line;
            text += ' ';
            continue;
        }
        // Stops at the newline without consuming it, so that SkipSpaceAndComments counts it and
        // marks the next line start.
        if (m_source.compare(m_pos, 2, "//") == 0) {
            while (m_pos < m_source.size() && m_source[m_pos] != '\n')
                ++m_pos;
            break;
        }
        text += m_source[m_pos++];
    }
    token.text = text;
    return token;
}

Token Lexer::ScanNumber() {
    Token token;
    token.kind = Token::Number;
    token.line = m_line;
    size_t start = m_pos;
    // Only 0x or 0X changes the base; a leading zero does not mean octal, so 010 is ten.
    int base = 10;
    if (m_source.compare(m_pos, 2, "0x") == 0 || m_source.compare(m_pos, 2, "0X") == 0) {
        base = 16;
        m_pos += 2;
    }
    int64_t value = 0;
    size_t digits = 0;
    while (m_pos < m_source.size()) {
        char d = m_source[m_pos];
        int v;
        if (d >= '0' && d <= '9')
            v = d - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(d)))
            v = std::tolower(static_cast<unsigned char>(d)) - 'a' + 10;
        else
            break;
        value = value * base + v;
        // Tested at each digit, so the 64-bit value cannot overflow before the 32-bit limit is
        // noticed.
        if (value > 0xFFFFFFFFLL)
            Fail("number too large: " + m_source.substr(start, m_pos - start + 1));
        ++m_pos;
        ++digits;
    }
    if (digits == 0)
        Fail("malformed number");
    // Suffixes such as the UL in 10UL are dropped; whatever letter, digit or underscore follows
    // them, as in 12ab, makes the number malformed.
    while (m_pos < m_source.size() && (m_source[m_pos] == 'L' || m_source[m_pos] == 'l' ||
                                       m_source[m_pos] == 'U' || m_source[m_pos] == 'u'))
        ++m_pos;
    if (m_pos < m_source.size() &&
        (std::isalnum(static_cast<unsigned char>(m_source[m_pos])) || m_source[m_pos] == '_'))
        Fail("malformed number");
    token.number = value;
    return token;
}

Token Lexer::ScanString() {
    Token token;
    token.kind = Token::String;
    token.line = m_line;
    ++m_pos; // opening quote
    std::string text;
    for (;;) {
        if (m_pos >= m_source.size() || m_source[m_pos] == '\n')
            Fail("unterminated string");
        char c = m_source[m_pos++];
        if (c == '"') {
            // A doubled quote stands for one quote: "a""b" is the text a"b, not two strings.
            if (m_pos < m_source.size() && m_source[m_pos] == '"') {
                text += '"';
                ++m_pos;
                continue;
            }
            break;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (m_pos >= m_source.size())
            Fail("unterminated string");
        char e = m_source[m_pos++];
        switch (e) {
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case 'a':
            text += '\a';
            break;
        case '\\':
            text += '\\';
            break;
        case '"':
            text += '"';
            break;
        // Takes just the one digit, so \012 is a NUL followed by the characters 12. The NUL stays
        // inside the text.
        case '0':
            text += '\0';
            break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && m_pos < m_source.size() &&
                   std::isxdigit(static_cast<unsigned char>(m_source[m_pos]))) {
                char d =
                    static_cast<char>(std::tolower(static_cast<unsigned char>(m_source[m_pos++])));
                value = value * 16 + (d <= '9' ? d - '0' : d - 'a' + 10);
                ++digits;
            }
            if (digits == 0)
                Fail("\\x needs hexadecimal digits");
            // A lone byte from 0x80 up would not be valid UTF-8, which the decoded text has to
            // remain.
            if (value >= 0x80)
                Fail("\\x escapes above 0x7F are not allowed: write the character itself");
            text += static_cast<char>(value);
            break;
        }
        default:
            Fail(std::string("unknown escape \\") + e);
        }
    }
    token.text = text;
    return token;
}

} // namespace rc
