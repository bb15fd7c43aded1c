// Splits a resource description (UTF-8 text) into tokens: numbers, names, strings (escapes
// decoded, still UTF-8), punctuation, and whole preprocessor lines ("#define ...").
// Comments (// and /* */) and white space separate tokens.
#pragma once

#include <cstdint>
#include <string>

namespace rc {

struct Token {
    enum Kind { End, Number, Name, String, Punct, Directive } kind = End;
    std::string text; // name, decoded string, punctuation or directive line (without '#')
    int64_t number = 0;
    int line = 0;
};

class Lexer {
public:
    Lexer(std::string fileName, std::string source);

    // The next token (End at the end of the source); throws CompileError on a malformed one.
    Token Next();
    // The next token without consuming it.
    const Token& Peek();
    const std::string& FileName() const { return m_fileName; }

private:
    Token Scan();
    void SkipSpaceAndComments();
    Token ScanString();
    Token ScanNumber();
    Token ScanDirective();
    [[noreturn]] void Fail(const std::string& message) const;

    std::string m_fileName;
    std::string m_source;
    size_t m_pos = 0;
    int m_line = 1;
    bool m_lineStart = true;
    bool m_havePeeked = false;
    Token m_peeked;
};

} // namespace rc
