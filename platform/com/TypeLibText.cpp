// The type library description language (see LoadTypeLibFromText) and its parser.
#include "com/TypeLibModel.h"

#include "win32/CodePage.h"

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

namespace {

struct Token {
    enum Kind { End, Word, Number, String, Punct } kind = End;
    std::string text; // a word, a number as written, a string's content, a punctuation mark
    int line = 1;
};

struct TypeName {
    const char* name;
    VARTYPE vt;
};

const TypeName kTypeNames[] = {
    {"void", VT_VOID},         {"short", VT_I2},
    {"long", VT_I4},           {"float", VT_R4},
    {"double", VT_R8},         {"BSTR", VT_BSTR},
    {"VARIANT_BOOL", VT_BOOL}, {"VARIANT", VT_VARIANT},
    {"SCODE", VT_ERROR},       {"IDispatch*", VT_DISPATCH},
    {"IUnknown*", VT_UNKNOWN},
};

struct NamedId {
    const char* name;
    MEMBERID id;
};

const NamedId kNamedIds[] = {
    {"DISPID_VALUE", DISPID_VALUE},           {"DISPID_NEWENUM", DISPID_NEWENUM},
    {"DISPID_EVALUATE", DISPID_EVALUATE},     {"DISPID_CONSTRUCTOR", DISPID_CONSTRUCTOR},
    {"DISPID_DESTRUCTOR", DISPID_DESTRUCTOR}, {"DISPID_COLLECT", DISPID_COLLECT},
    {"DISPID_ABOUTBOX", DISPID_ABOUTBOX},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsWordChar(char c) {
    return IsWordStart(c) || IsDigit(c);
}

std::string Describe(const Token& t) {
    switch (t.kind) {
    case Token::End:
        return "the end of the text";
    case Token::String:
        return "a string";
    default:
        return "'" + t.text + "'";
    }
}

bool SameNameUtf16(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && SameName(a, b.c_str());
}

// Where each part of the library was written, for messages about it after parsing.
struct ImplReference {
    UINT coclass;
    std::string name;
    INT flags;
    int line;
};

class DescriptionParser {
public:
    DescriptionParser(const char* text, size_t length) : m_text(text), m_end(text + length) {}

    // Parses the whole text into *data; on failure Error(), Line() and Message() tell why.
    bool Parse(TypeLibData* data);

    HRESULT Error() const { return m_error; }
    int Line() const { return m_errorLine; }
    const std::string& Message() const { return m_message; }

private:
    bool Fail(HRESULT error, int line, const std::string& message) {
        if (SUCCEEDED(m_error)) {
            m_error = error;
            m_errorLine = line;
            m_message = message;
        }
        return false;
    }
    bool SyntaxError(int line, const std::string& message) {
        return Fail(TYPE_E_INVDATAREAD, line, message);
    }

    // Lexing.
    bool SkipBlanks();
    bool Lex(Token* token);
    bool Peek(const Token** token);
    bool Next(Token* token);
    bool ReadGuid(GUID* guid, int* line);

    // Parsing helpers.
    bool Expect(char punct, const char* after);
    bool ExpectWord(std::string* word, int* line, const char* what);
    bool ExpectString(std::u16string* value, const char* what);
    bool ExpectUnsigned(DWORD* value, const char* what);
    bool ExpectMemberId(MEMBERID* value);
    bool ExpectVersion(WORD* major, WORD* minor);
    bool ExpectType(VARTYPE* vt, int* line);
    bool Once(bool* seen, const Token& keyword);

    // What a block's attribute statements set: each target that is not null is an attribute
    // the block accepts, once; the flag words set or clear bits of *flags.
    struct FlagWord {
        const char* word;
        WORD set;
        WORD clear;
    };
    struct BlockAttributes {
        GUID* uuid = nullptr;
        std::u16string* helpString = nullptr;
        DWORD* helpContext = nullptr;
        std::u16string* helpFile = nullptr;
        LCID* lcid = nullptr;
        WORD* majorVersion = nullptr; // with minorVersion: `version N.N`
        WORD* minorVersion = nullptr;
        WORD* flags = nullptr;
        std::vector<FlagWord> flagWords;
        bool seenUuid = false, seenHelpString = false, seenHelpContext = false,
             seenHelpFile = false, seenLcid = false, seenVersion = false;
    };
    // `keyword` and its value as one of the attribute statements, up to the ';' (not read):
    // 1 when it is one and was read, 0 when it is none of them, -1 after an error.
    int ParseAttribute(const Token& keyword, BlockAttributes* attributes);
    // The statements of a block after its '{', up to and with its '}': each an attribute
    // followed by ';', or one that `nested` reads (returning 1; 0 when the word is not one of
    // its own, -1 after an error). `of` and `in` name the block in messages ("the library",
    // "library NAME"); `emptyStatements` lets a lone ';' pass.
    bool ParseBlock(BlockAttributes* attributes, const std::string& of, const std::string& in,
                    bool emptyStatements, const std::function<int(const Token&)>& nested);

    bool ParseLibrary(TypeLibData* data);
    bool ParseDispinterface(TypeLibData* data);
    bool ParseMember(TypeLibType* type, const Token& keyword);
    bool ParseCoclass(TypeLibData* data);
    bool AddType(TypeLibData* data, TypeLibType type, int line);
    bool Resolve(TypeLibData* data);

    const char* const m_text;
    const char* const m_end;
    const char* m_pos = nullptr;
    int m_line = 1;
    Token m_peeked;
    bool m_hasPeeked = false;

    std::vector<int> m_typeLines;
    std::vector<ImplReference> m_impls;

    HRESULT m_error = S_OK;
    int m_errorLine = 0;
    std::string m_message;
};

bool DescriptionParser::SkipBlanks() {
    while (m_pos < m_end) {
        char c = *m_pos;
        if (c == '\n') {
            ++m_line;
            ++m_pos;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++m_pos;
        } else if (c == '/' && m_pos + 1 < m_end && m_pos[1] == '/') {
            while (m_pos < m_end && *m_pos != '\n')
                ++m_pos;
        } else if (c == '/' && m_pos + 1 < m_end && m_pos[1] == '*') {
            int start = m_line;
            m_pos += 2;
            while (m_pos < m_end && !(*m_pos == '*' && m_pos + 1 < m_end && m_pos[1] == '/')) {
                if (*m_pos == '\n')
                    ++m_line;
                ++m_pos;
            }
            if (m_pos >= m_end)
                return SyntaxError(start, "a comment is not closed");
            m_pos += 2;
        } else {
            break;
        }
    }
    return true;
}

bool DescriptionParser::Lex(Token* token) {
    if (!SkipBlanks())
        return false;
    token->line = m_line;
    token->text.clear();
    if (m_pos >= m_end) {
        token->kind = Token::End;
        return true;
    }
    const char* start = m_pos;
    char c = *m_pos;
    if (IsWordStart(c)) {
        while (m_pos < m_end && IsWordChar(*m_pos))
            ++m_pos;
        token->kind = Token::Word;
        token->text.assign(start, m_pos);
        return true;
    }
    if (IsDigit(c) || (c == '-' && m_pos + 1 < m_end && IsDigit(m_pos[1]))) {
        ++m_pos;
        if (c == '0' && m_pos < m_end && (*m_pos == 'x' || *m_pos == 'X')) {
            ++m_pos;
            while (m_pos < m_end && IsHexDigit(*m_pos))
                ++m_pos;
        } else {
            while (m_pos < m_end && IsDigit(*m_pos))
                ++m_pos;
            if (m_pos + 1 < m_end && *m_pos == '.' && IsDigit(m_pos[1])) {
                ++m_pos;
                while (m_pos < m_end && IsDigit(*m_pos))
                    ++m_pos;
            }
        }
        if (m_pos < m_end && IsWordChar(*m_pos))
            return SyntaxError(m_line, "malformed number '" + std::string(start, m_pos + 1) + "'");
        token->kind = Token::Number;
        token->text.assign(start, m_pos);
        return true;
    }
    if (c == '"') {
        ++m_pos;
        while (true) {
            if (m_pos >= m_end || *m_pos == '\n')
                return SyntaxError(token->line, "a string is not closed on its line");
            char s = *m_pos++;
            if (s == '"')
                break;
            if (s == '\\') {
                char e = m_pos < m_end ? *m_pos++ : '\0';
                switch (e) {
                case '"':
                case '\\':
                    token->text.push_back(e);
                    break;
                case 'n':
                    token->text.push_back('\n');
                    break;
                case 't':
                    token->text.push_back('\t');
                    break;
                default:
                    return SyntaxError(m_line, "unknown escape in a string");
                }
            } else {
                token->text.push_back(s);
            }
        }
        token->kind = Token::String;
        return true;
    }
    if (c == '{' || c == '}' || c == '(' || c == ')' || c == ';' || c == ',' || c == '*') {
        ++m_pos;
        token->kind = Token::Punct;
        token->text.assign(1, c);
        return true;
    }
    char shown[32];
    if (c >= 0x21 && c < 0x7F)
        std::snprintf(shown, sizeof shown, "'%c'", c);
    else
        std::snprintf(shown, sizeof shown, "byte 0x%02X", static_cast<unsigned char>(c));
    return SyntaxError(m_line, std::string("unexpected ") + shown);
}

bool DescriptionParser::Peek(const Token** token) {
    if (!m_hasPeeked) {
        if (!Lex(&m_peeked))
            return false;
        m_hasPeeked = true;
    }
    *token = &m_peeked;
    return true;
}

bool DescriptionParser::Next(Token* token) {
    if (m_hasPeeked) {
        *token = std::move(m_peeked);
        m_hasPeeked = false;
        return true;
    }
    return Lex(token);
}

// A GUID is read from the characters themselves: it may start like a number or a word.
bool DescriptionParser::ReadGuid(GUID* guid, int* line) {
    if (m_hasPeeked)
        return SyntaxError(m_peeked.line, "uuid without a value");
    if (!SkipBlanks())
        return false;
    *line = m_line;
    const char* start = m_pos;
    // Bare, in braces, or in parentheses as IDL writes it.
    char close = 0;
    if (m_pos < m_end && (*m_pos == '{' || *m_pos == '('))
        close = *m_pos++ == '{' ? '}' : ')';
    const char* digits = m_pos;
    while (m_pos < m_end && (IsHexDigit(*m_pos) || *m_pos == '-'))
        ++m_pos;
    std::string bare(digits, m_pos);
    bool closed = !close || (m_pos < m_end && *m_pos == close);
    if (close && closed)
        ++m_pos;
    while (m_pos < m_end && IsWordChar(*m_pos))
        ++m_pos;
    bool wellFormed = closed && m_pos == digits + bare.size() + (close ? 1 : 0) &&
                      bare.size() == 36 && GuidFromString(("{" + bare + "}").c_str(), guid);
    if (!wellFormed) {
        std::string text(start, m_pos);
        return SyntaxError(*line,
                           text.empty() ? "uuid without a value" : "malformed uuid '" + text + "'");
    }
    return true;
}

bool DescriptionParser::Expect(char punct, const char* after) {
    Token t;
    if (!Next(&t))
        return false;
    if (t.kind != Token::Punct || t.text[0] != punct)
        return SyntaxError(t.line, std::string("expected '") + punct + "' " + after + ", found " +
                                       Describe(t));
    return true;
}

bool DescriptionParser::ExpectWord(std::string* word, int* line, const char* what) {
    Token t;
    if (!Next(&t))
        return false;
    *line = t.line;
    if (t.kind != Token::Word)
        return SyntaxError(t.line, std::string("expected ") + what + ", found " + Describe(t));
    *word = std::move(t.text);
    return true;
}

bool DescriptionParser::ExpectString(std::u16string* value, const char* what) {
    Token t;
    if (!Next(&t))
        return false;
    if (t.kind != Token::String)
        return SyntaxError(t.line, std::string("expected a string after ") + what + ", found " +
                                       Describe(t));
    *value = Utf8ToWide(t.text);
    return true;
}

// A number token as a value: decimal (with a sign) or 0x hexadecimal; false when malformed.
bool NumberValue(const std::string& text, long long* value, bool* hex) {
    *hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (text.find('.') != std::string::npos || text.size() > (*hex ? 10u : 11u))
        return false;
    size_t used = 0;
    try {
        *value = std::stoll(*hex ? text.substr(2) : text, &used, *hex ? 16 : 10);
    } catch (const std::exception&) {
        return false;
    }
    return used == (*hex ? text.size() - 2 : text.size());
}

bool DescriptionParser::ExpectUnsigned(DWORD* value, const char* what) {
    Token t;
    if (!Next(&t))
        return false;
    long long v;
    bool hex;
    if (t.kind != Token::Number || !NumberValue(t.text, &v, &hex) || v < 0 || v > 0xFFFFFFFFLL)
        return SyntaxError(t.line, std::string("expected a number from 0 to 4294967295 after ") +
                                       what + ", found " + Describe(t));
    *value = static_cast<DWORD>(v);
    return true;
}

bool DescriptionParser::ExpectMemberId(MEMBERID* value) {
    Token t;
    if (!Next(&t))
        return false;
    if (t.kind == Token::Word) {
        for (const NamedId& n : kNamedIds) {
            if (t.text == n.name) {
                *value = n.id;
                return true;
            }
        }
    }
    long long v;
    bool hex;
    bool ok = t.kind == Token::Number && NumberValue(t.text, &v, &hex) &&
              (hex ? v >= 0 && v <= 0xFFFFFFFFLL : v >= -2147483648LL && v <= 2147483647LL);
    if (!ok)
        return SyntaxError(t.line, "expected a DISPID, found " + Describe(t));
    *value = static_cast<MEMBERID>(static_cast<DWORD>(v));
    return true;
}

bool DescriptionParser::ExpectVersion(WORD* major, WORD* minor) {
    Token t;
    if (!Next(&t))
        return false;
    size_t dot = t.text.find('.');
    bool ok = t.kind == Token::Number && t.text[0] != '-' &&
              t.text.find('x') == std::string::npos && t.text.find('X') == std::string::npos;
    unsigned long parts[2] = {0, 0};
    if (ok) {
        std::string first = t.text.substr(0, dot);
        std::string second = dot == std::string::npos ? "0" : t.text.substr(dot + 1);
        ok = first.size() <= 5 && second.size() <= 5;
        if (ok) {
            parts[0] = std::stoul(first);
            parts[1] = std::stoul(second);
            ok = parts[0] <= 0xFFFF && parts[1] <= 0xFFFF;
        }
    }
    if (!ok)
        return SyntaxError(t.line, "expected a version MAJOR.MINOR, found " + Describe(t));
    *major = static_cast<WORD>(parts[0]);
    *minor = static_cast<WORD>(parts[1]);
    return true;
}

bool DescriptionParser::ExpectType(VARTYPE* vt, int* line) {
    std::string name;
    if (!ExpectWord(&name, line, "a type"))
        return false;
    const Token* next;
    if (!Peek(&next))
        return false;
    if (next->kind == Token::Punct && next->text == "*") {
        name += '*';
        Token star;
        Next(&star);
    }
    for (const TypeName& t : kTypeNames) {
        if (name == t.name) {
            *vt = t.vt;
            return true;
        }
    }
    return Fail(TYPE_E_UNDEFINEDTYPE, *line, "unknown type '" + name + "'");
}

bool DescriptionParser::Once(bool* seen, const Token& keyword) {
    if (*seen)
        return SyntaxError(keyword.line, "'" + keyword.text + "' is given twice");
    *seen = true;
    return true;
}

int DescriptionParser::ParseAttribute(const Token& keyword, BlockAttributes* attributes) {
    const std::string& word = keyword.text;
    bool ok;
    if (word == "uuid" && attributes->uuid) {
        int line;
        ok = Once(&attributes->seenUuid, keyword) && ReadGuid(attributes->uuid, &line);
    } else if (word == "version" && attributes->majorVersion) {
        ok = Once(&attributes->seenVersion, keyword) &&
             ExpectVersion(attributes->majorVersion, attributes->minorVersion);
    } else if (word == "lcid" && attributes->lcid) {
        ok = Once(&attributes->seenLcid, keyword) && ExpectUnsigned(attributes->lcid, "lcid");
    } else if (word == "helpstring" && attributes->helpString) {
        ok = Once(&attributes->seenHelpString, keyword) &&
             ExpectString(attributes->helpString, "helpstring");
    } else if (word == "helpfile" && attributes->helpFile) {
        ok = Once(&attributes->seenHelpFile, keyword) &&
             ExpectString(attributes->helpFile, "helpfile");
    } else if (word == "helpcontext" && attributes->helpContext) {
        ok = Once(&attributes->seenHelpContext, keyword) &&
             ExpectUnsigned(attributes->helpContext, "helpcontext");
    } else {
        for (const FlagWord& flag : attributes->flagWords) {
            if (word == flag.word) {
                *attributes->flags =
                    static_cast<WORD>((*attributes->flags | flag.set) & ~flag.clear);
                return 1;
            }
        }
        return 0;
    }
    return ok ? 1 : -1;
}

bool DescriptionParser::ParseBlock(BlockAttributes* attributes, const std::string& of,
                                   const std::string& in, bool emptyStatements,
                                   const std::function<int(const Token&)>& nested) {
    while (true) {
        Token t;
        if (!Next(&t))
            return false;
        if (t.kind == Token::Punct && t.text == "}")
            return true;
        if (emptyStatements && t.kind == Token::Punct && t.text == ";")
            continue; // after a type's closing brace
        if (t.kind != Token::Word)
            return SyntaxError(t.line, "expected a statement of " + of + ", found " + Describe(t));
        int read = nested(t);
        if (read < 0)
            return false;
        if (read > 0)
            continue;
        read = ParseAttribute(t, attributes);
        if (read == 0)
            return SyntaxError(t.line, "unknown statement '" + t.text + "' in " + in);
        if (read < 0 || !Expect(';', ("after " + t.text).c_str()))
            return false;
    }
}

bool DescriptionParser::Parse(TypeLibData* data) {
    m_pos = m_text;
    Token t;
    if (!Next(&t))
        return false;
    if (t.kind != Token::Word || t.text != "library")
        return SyntaxError(t.line, "expected 'library', found " + Describe(t));
    if (!ParseLibrary(data))
        return false;
    const Token* after;
    if (!Peek(&after))
        return false;
    if (after->kind == Token::Punct && after->text == ";") {
        Next(&t);
        if (!Peek(&after))
            return false;
    }
    if (after->kind != Token::End)
        return SyntaxError(after->line, "expected the end of the text after the library, found " +
                                            Describe(*after));
    return Resolve(data);
}

bool DescriptionParser::ParseLibrary(TypeLibData* data) {
    std::string name;
    int nameLine;
    if (!ExpectWord(&name, &nameLine, "the library's name") || !Expect('{', "after the name"))
        return false;
    data->name = Utf8ToWide(name);
    BlockAttributes attributes;
    attributes.uuid = &data->guid;
    attributes.majorVersion = &data->majorVersion;
    attributes.minorVersion = &data->minorVersion;
    attributes.lcid = &data->lcid;
    attributes.helpString = &data->helpString;
    attributes.helpFile = &data->helpFile;
    attributes.helpContext = &data->helpContext;
    attributes.flags = &data->flags;
    attributes.flagWords = {{"control", LIBFLAG_FCONTROL, 0},
                            {"hidden", LIBFLAG_FHIDDEN, 0},
                            {"restricted", LIBFLAG_FRESTRICTED, 0}};
    auto types = [&](const Token& t) {
        if (t.text == "dispinterface")
            return ParseDispinterface(data) ? 1 : -1;
        if (t.text == "coclass")
            return ParseCoclass(data) ? 1 : -1;
        return 0;
    };
    if (!ParseBlock(&attributes, "the library", "library " + name, true, types))
        return false;
    if (!attributes.seenUuid)
        return SyntaxError(nameLine, "library " + name + " has no uuid");
    return true;
}

bool DescriptionParser::ParseDispinterface(TypeLibData* data) {
    TypeLibType type;
    type.kind = TKIND_DISPATCH;
    type.flags = TYPEFLAG_FDISPATCHABLE;
    std::string name;
    int nameLine;
    if (!ExpectWord(&name, &nameLine, "the dispinterface's name") || !Expect('{', "after the name"))
        return false;
    type.name = Utf8ToWide(name);
    BlockAttributes attributes;
    attributes.uuid = &type.guid;
    attributes.helpString = &type.helpString;
    attributes.helpContext = &type.helpContext;
    attributes.flags = &type.flags;
    attributes.flagWords = {{"hidden", TYPEFLAG_FHIDDEN, 0},
                            {"restricted", TYPEFLAG_FRESTRICTED, 0}};
    auto members = [&](const Token& t) {
        if (t.text == "method" || t.text == "propget" || t.text == "propput" ||
            t.text == "propputref")
            return ParseMember(&type, t) ? 1 : -1;
        return 0;
    };
    if (!ParseBlock(&attributes, "dispinterface " + name, "dispinterface " + name, false, members))
        return false;
    if (!attributes.seenUuid)
        return SyntaxError(nameLine, "dispinterface " + name + " has no uuid");
    return AddType(data, std::move(type), nameLine);
}

bool DescriptionParser::ParseMember(TypeLibType* type, const Token& keyword) {
    TypeLibFunc func;
    func.invkind = keyword.text == "method"    ? INVOKE_FUNC
                   : keyword.text == "propget" ? INVOKE_PROPERTYGET
                   : keyword.text == "propput" ? INVOKE_PROPERTYPUT
                                               : INVOKE_PROPERTYPUTREF;
    std::string name;
    int line;
    if (!ExpectMemberId(&func.memid) || !ExpectWord(&name, &line, "the member's name") ||
        !Expect('(', ("after " + name).c_str()))
        return false;
    func.name = Utf8ToWide(name);
    const Token* next;
    if (!Peek(&next))
        return false;
    if (!(next->kind == Token::Punct && next->text == ")")) {
        while (true) {
            TypeLibParam param;
            std::string paramName;
            int typeLine, paramLine;
            if (!ExpectType(&param.vt, &typeLine) ||
                !ExpectWord(&paramName, &paramLine, "a parameter name"))
                return false;
            if (param.vt == VT_VOID)
                return SyntaxError(typeLine,
                                   "parameter " + paramName + " of " + name + " cannot be void");
            param.name = Utf8ToWide(paramName);
            for (const TypeLibParam& other : func.params) {
                if (SameNameUtf16(other.name, param.name))
                    return Fail(TYPE_E_AMBIGUOUSNAME, paramLine,
                                "parameter " + paramName + " of " + name + " is named twice");
            }
            func.params.push_back(std::move(param));
            if (func.params.size() > 0x7FFF)
                return SyntaxError(paramLine, "too many parameters for " + name);
            Token sep;
            if (!Next(&sep))
                return false;
            if (sep.kind == Token::Punct && sep.text == ")")
                break;
            if (!(sep.kind == Token::Punct && sep.text == ","))
                return SyntaxError(sep.line, "expected ',' or ')' in the parameters of " + name +
                                                 ", found " + Describe(sep));
        }
    } else {
        Token close;
        Next(&close);
    }
    int resultLine;
    if (!ExpectType(&func.result, &resultLine))
        return false;
    BlockAttributes attributes;
    attributes.helpString = &func.helpString;
    attributes.helpContext = &func.helpContext;
    attributes.flags = &func.flags;
    attributes.flagWords = {{"hidden", FUNCFLAG_FHIDDEN, 0},
                            {"restricted", FUNCFLAG_FRESTRICTED, 0}};
    while (true) {
        Token t;
        if (!Next(&t))
            return false;
        if (t.kind == Token::Punct && t.text == ";")
            break;
        const int read = t.kind == Token::Word ? ParseAttribute(t, &attributes) : 0;
        if (read == 0)
            return SyntaxError(t.line,
                               "expected ';' after the member " + name + ", found " + Describe(t));
        if (read < 0)
            return false;
    }
    if (func.invkind == INVOKE_PROPERTYGET && func.result == VT_VOID)
        return SyntaxError(line, "property get " + name + " returns nothing");
    if (func.invkind != INVOKE_FUNC && func.invkind != INVOKE_PROPERTYGET &&
        (func.params.empty() || func.result != VT_VOID))
        return SyntaxError(line, "property put " + name + " needs a value and returns nothing");

    // Only a property's get and put may share a name, and then they share the id too.
    for (const TypeLibFunc& other : type->funcs) {
        bool sameName = SameNameUtf16(other.name, func.name);
        bool propertyPair = sameName && other.memid == func.memid &&
                            other.invkind != func.invkind && other.invkind != INVOKE_FUNC &&
                            func.invkind != INVOKE_FUNC;
        if (propertyPair)
            continue;
        if (sameName)
            return Fail(TYPE_E_AMBIGUOUSNAME, line, "member " + name + " is declared twice");
        if (other.memid == func.memid)
            return Fail(TYPE_E_DUPLICATEID, line,
                        "member " + name + " has the DISPID of " + WideToUtf8(other.name));
    }
    if (type->funcs.size() >= 0xFFFF)
        return SyntaxError(line, "too many members");
    type->funcs.push_back(std::move(func));
    return true;
}

bool DescriptionParser::ParseCoclass(TypeLibData* data) {
    TypeLibType type;
    type.kind = TKIND_COCLASS;
    type.flags = TYPEFLAG_FCANCREATE;
    std::string name;
    int nameLine;
    if (!ExpectWord(&name, &nameLine, "the coclass's name") || !Expect('{', "after the name"))
        return false;
    type.name = Utf8ToWide(name);
    UINT index = static_cast<UINT>(data->types.size());
    BlockAttributes attributes;
    attributes.uuid = &type.guid;
    attributes.helpString = &type.helpString;
    attributes.helpContext = &type.helpContext;
    attributes.flags = &type.flags;
    attributes.flagWords = {{"control", TYPEFLAG_FCONTROL, 0},
                            {"noncreatable", 0, TYPEFLAG_FCANCREATE},
                            {"hidden", TYPEFLAG_FHIDDEN, 0}};
    auto interfaces = [&](const Token& t) -> int {
        if (t.text != "default" && t.text != "source" && t.text != "restricted" &&
            t.text != "dispinterface")
            return 0;
        // [default] [source] [restricted] dispinterface NAME
        INT flags = 0;
        Token word = t;
        while (word.text != "dispinterface") {
            INT flag = word.text == "default"      ? IMPLTYPEFLAG_FDEFAULT
                       : word.text == "source"     ? IMPLTYPEFLAG_FSOURCE
                       : word.text == "restricted" ? IMPLTYPEFLAG_FRESTRICTED
                                                   : 0;
            if (!flag) {
                SyntaxError(word.line, "expected 'dispinterface', found " + Describe(word));
                return -1;
            }
            if (flags & flag) {
                SyntaxError(word.line, "'" + word.text + "' is given twice");
                return -1;
            }
            flags |= flag;
            std::string nextWord;
            int line;
            if (!ExpectWord(&nextWord, &line, "'dispinterface'"))
                return -1;
            word.text = nextWord;
            word.line = line;
        }
        std::string ref;
        int refLine;
        if (!ExpectWord(&ref, &refLine, "the name of a dispinterface"))
            return -1;
        m_impls.push_back({index, ref, flags, refLine});
        type.impls.push_back({0, flags});
        if (type.impls.size() > 0xFFFF) {
            SyntaxError(refLine, "too many interfaces");
            return -1;
        }
        return Expect(';', ("after " + t.text).c_str()) ? 1 : -1;
    };
    if (!ParseBlock(&attributes, "coclass " + name, "coclass " + name, false, interfaces))
        return false;
    if (!attributes.seenUuid)
        return SyntaxError(nameLine, "coclass " + name + " has no uuid");
    return AddType(data, std::move(type), nameLine);
}

bool DescriptionParser::AddType(TypeLibData* data, TypeLibType type, int line) {
    for (size_t i = 0; i < data->types.size(); ++i) {
        const TypeLibType& other = data->types[i];
        if (SameNameUtf16(other.name, type.name))
            return Fail(TYPE_E_NAMECONFLICT, line,
                        "the name " + WideToUtf8(type.name) + " is already used on line " +
                            std::to_string(m_typeLines[i]));
        if (other.guid == type.guid)
            return Fail(TYPE_E_NAMECONFLICT, line,
                        WideToUtf8(type.name) + " has the uuid of " + WideToUtf8(other.name));
    }
    if (data->types.size() >= 0xFFFF)
        return SyntaxError(line, "too many types");
    data->types.push_back(std::move(type));
    m_typeLines.push_back(line);
    return true;
}

// Binds the classes' interface names to their types once every type is known.
bool DescriptionParser::Resolve(TypeLibData* data) {
    for (size_t i = 0; i < data->types.size(); ++i) {
        if (data->types[i].guid == data->guid)
            return Fail(TYPE_E_NAMECONFLICT, m_typeLines[i],
                        WideToUtf8(data->types[i].name) + " has the uuid of the library");
    }
    std::vector<size_t> nextImpl(data->types.size(), 0);
    for (const ImplReference& ref : m_impls) {
        std::u16string wanted = Utf8ToWide(ref.name);
        UINT found = 0;
        bool known = false;
        for (UINT i = 0; i < data->types.size() && !known; ++i) {
            if (SameNameUtf16(data->types[i].name, wanted)) {
                found = i;
                known = true;
            }
        }
        if (!known)
            return Fail(TYPE_E_UNDEFINEDTYPE, ref.line, "no dispinterface named " + ref.name);
        if (data->types[found].kind != TKIND_DISPATCH)
            return Fail(TYPE_E_WRONGTYPEKIND, ref.line, ref.name + " is not a dispinterface");
        TypeLibType& coclass = data->types[ref.coclass];
        TypeLibImpl& impl = coclass.impls[nextImpl[ref.coclass]++];
        impl.type = found;
        for (const TypeLibImpl& earlier : coclass.impls) {
            if (&earlier == &impl)
                break;
            bool sameDirection =
                (earlier.flags & IMPLTYPEFLAG_FSOURCE) == (ref.flags & IMPLTYPEFLAG_FSOURCE);
            if (sameDirection && earlier.type == found)
                return SyntaxError(ref.line,
                                   ref.name + " is listed twice in " + WideToUtf8(coclass.name));
            if (sameDirection && (earlier.flags & ref.flags & IMPLTYPEFLAG_FDEFAULT))
                return SyntaxError(ref.line,
                                   std::string("a second default ") +
                                       ((ref.flags & IMPLTYPEFLAG_FSOURCE) ? "source " : "") +
                                       "interface in " + WideToUtf8(coclass.name));
        }
    }
    return true;
}

} // namespace

HRESULT LoadTypeLibFromText(const char* text, size_t length, ITypeLib** lib) {
    if (!lib)
        return E_POINTER;
    *lib = nullptr;
    if (!text && length)
        return E_INVALIDARG;
    try {
        DescriptionParser parser(text ? text : "", text ? length : 0);
        TypeLibData data;
        if (!parser.Parse(&data)) {
            std::fprintf(stderr, "type library description, line %d: %s\n", parser.Line(),
                         parser.Message().c_str());
            return parser.Error();
        }
        return CreateTypeLibrary(std::move(data), lib);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace platform
