/*
 * Compiles a resource description into a ResourceSet by recursive descent over the tokens of one
 * Lexer per file. Compile parses the main file, and ParseStatements sends each statement to the
 * method for its kind; an #include comes back through ParseFile, so included files share the
 * symbols, conditions, current language and results of the file that includes them. Strings are
 * collected during parsing and packed into blocks only afterwards, because entries of one block
 * may be scattered. Numbers go through the expression methods, which look names up in m_symbols.
 * The first fault throws a CompileError and ends the run.
 */
#include "Parser.h"

#include "ByteWriter.h"
#include "CompileError.h"
#include "afx/ResourceFormat.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace rc {

namespace {

namespace fmt = platform::resfmt;

// The value is 64 bits wide so that 0x80000000 stays positive while IDC_STATIC can be -1.
struct Builtin {
    const char* name;
    int64_t value;
};

// Published values of the names a description may use without including a header.
const Builtin kBuiltins[] = {
    {"WS_OVERLAPPED", 0x00000000},
    {"WS_POPUP", 0x80000000},
    {"WS_CHILD", 0x40000000},
    {"WS_MINIMIZE", 0x20000000},
    {"WS_VISIBLE", 0x10000000},
    {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000},
    {"WS_CLIPCHILDREN", 0x02000000},
    {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000},
    {"WS_BORDER", 0x00800000},
    {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000},
    {"WS_HSCROLL", 0x00100000},
    {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000},
    {"WS_GROUP", 0x00020000},
    {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000},
    {"WS_MAXIMIZEBOX", 0x00010000},
    {"WS_EX_DLGMODALFRAME", 0x00000001},
    {"WS_EX_TOPMOST", 0x00000008},
    {"WS_EX_TRANSPARENT", 0x00000020},
    {"WS_EX_TOOLWINDOW", 0x00000080},
    {"WS_EX_CLIENTEDGE", 0x00000200},
    {"WS_EX_CONTEXTHELP", 0x00000400},
    {"WS_EX_STATICEDGE", 0x00020000},
    {"WS_EX_CONTROLPARENT", 0x00010000},
    {"DS_ABSALIGN", 0x01},
    {"DS_SYSMODAL", 0x02},
    {"DS_3DLOOK", 0x04},
    {"DS_FIXEDSYS", 0x08},
    {"DS_NOFAILCREATE", 0x10},
    {"DS_LOCALEDIT", 0x20},
    {"DS_SETFONT", 0x40},
    {"DS_MODALFRAME", 0x80},
    {"DS_NOIDLEMSG", 0x100},
    {"DS_SETFOREGROUND", 0x200},
    {"DS_CONTROL", 0x400},
    {"DS_CENTER", 0x800},
    {"DS_CENTERMOUSE", 0x1000},
    {"DS_CONTEXTHELP", 0x2000},
    {"DS_SHELLFONT", 0x48},
    {"SS_LEFT", 0x0},
    {"SS_CENTER", 0x1},
    {"SS_RIGHT", 0x2},
    {"SS_ICON", 0x3},
    {"SS_BLACKRECT", 0x4},
    {"SS_GRAYRECT", 0x5},
    {"SS_WHITERECT", 0x6},
    {"SS_BLACKFRAME", 0x7},
    {"SS_GRAYFRAME", 0x8},
    {"SS_WHITEFRAME", 0x9},
    {"SS_SIMPLE", 0xB},
    {"SS_LEFTNOWORDWRAP", 0xC},
    {"SS_BITMAP", 0xE},
    {"SS_ETCHEDFRAME", 0x12},
    {"SS_NOPREFIX", 0x80},
    {"SS_NOTIFY", 0x100},
    {"SS_CENTERIMAGE", 0x200},
    {"SS_RIGHTJUST", 0x400},
    {"SS_SUNKEN", 0x1000},
    {"BS_PUSHBUTTON", 0x0},
    {"BS_DEFPUSHBUTTON", 0x1},
    {"BS_CHECKBOX", 0x2},
    {"BS_AUTOCHECKBOX", 0x3},
    {"BS_RADIOBUTTON", 0x4},
    {"BS_3STATE", 0x5},
    {"BS_AUTO3STATE", 0x6},
    {"BS_GROUPBOX", 0x7},
    {"BS_USERBUTTON", 0x8},
    {"BS_AUTORADIOBUTTON", 0x9},
    {"BS_PUSHBOX", 0xA},
    {"BS_OWNERDRAW", 0xB},
    {"BS_LEFTTEXT", 0x20},
    {"BS_ICON", 0x40},
    {"BS_BITMAP", 0x80},
    {"BS_LEFT", 0x100},
    {"BS_RIGHT", 0x200},
    {"BS_CENTER", 0x300},
    {"BS_TOP", 0x400},
    {"BS_BOTTOM", 0x800},
    {"BS_VCENTER", 0xC00},
    {"BS_MULTILINE", 0x2000},
    {"BS_FLAT", 0x8000},
    {"ES_LEFT", 0x0},
    {"ES_CENTER", 0x1},
    {"ES_RIGHT", 0x2},
    {"ES_MULTILINE", 0x4},
    {"ES_UPPERCASE", 0x8},
    {"ES_LOWERCASE", 0x10},
    {"ES_PASSWORD", 0x20},
    {"ES_AUTOVSCROLL", 0x40},
    {"ES_AUTOHSCROLL", 0x80},
    {"ES_NOHIDESEL", 0x100},
    {"ES_READONLY", 0x800},
    {"ES_WANTRETURN", 0x1000},
    {"ES_NUMBER", 0x2000},
    {"LBS_NOTIFY", 0x1},
    {"LBS_SORT", 0x2},
    {"LBS_STANDARD", 0xA00003},
    {"CBS_SIMPLE", 0x1},
    {"CBS_DROPDOWN", 0x2},
    {"CBS_DROPDOWNLIST", 0x3},
    {"CBS_SORT", 0x100},
    {"SBS_HORZ", 0x0},
    {"SBS_VERT", 0x1},
    {"IDOK", 1},
    {"IDCANCEL", 2},
    {"IDABORT", 3},
    {"IDRETRY", 4},
    {"IDIGNORE", 5},
    {"IDYES", 6},
    {"IDNO", 7},
    {"IDC_STATIC", -1},
    {"LANG_NEUTRAL", 0x00},
    {"LANG_CHINESE", 0x04},
    {"LANG_ENGLISH", 0x09},
    {"LANG_GERMAN", 0x07},
    {"LANG_FRENCH", 0x0C},
    {"LANG_JAPANESE", 0x11},
    {"SUBLANG_NEUTRAL", 0x00},
    {"SUBLANG_DEFAULT", 0x01},
    {"SUBLANG_SYS_DEFAULT", 0x02},
    {"SUBLANG_ENGLISH_US", 0x01},
    {"SUBLANG_ENGLISH_UK", 0x02},
    {"SUBLANG_CHINESE_TRADITIONAL", 0x01},
    {"SUBLANG_CHINESE_SIMPLIFIED", 0x02},
    {"VS_FF_DEBUG", 0x1},
    {"VS_FF_PRERELEASE", 0x2},
    {"VS_FF_PATCHED", 0x4},
    {"VS_FF_PRIVATEBUILD", 0x8},
    {"VS_FF_INFOINFERRED", 0x10},
    {"VS_FF_SPECIALBUILD", 0x20},
    {"VS_FFI_FILEFLAGSMASK", 0x3F},
    {"VOS_UNKNOWN", 0x0},
    {"VOS__WINDOWS32", 0x4},
    {"VOS_NT", 0x40000},
    {"VOS_NT_WINDOWS32", 0x40004},
    {"VOS_DOS_WINDOWS32", 0x10004},
    {"VFT_UNKNOWN", 0x0},
    {"VFT_APP", 0x1},
    {"VFT_DLL", 0x2},
    {"VFT_DRV", 0x3},
    {"VFT_FONT", 0x4},
    {"VFT_STATIC_LIB", 0x7},
    {"VFT2_UNKNOWN", 0x0},
};

} // namespace

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

namespace {

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// The built-in names go into the same table as #define names, so a description can redefine them,
// #undef them or test them with #ifdef.
Parser::Parser(std::vector<std::string> includeDirs) : m_includeDirs(std::move(includeDirs)) {
    for (const Builtin& b : kBuiltins)
        m_symbols[b.name] = b.value;
}

// Good for one call per Parser: the result is moved out of m_set at the end, while the strings and
// symbols gathered stay behind and would leak into a second run.
ResourceSet Parser::Compile(const std::string& path) {
    ParseFile(path);

    // Strings go into blocks of 16 per language, in the order their blocks first appear.
    std::vector<std::pair<uint16_t, uint16_t>> blocks; // language, block id
    // Holds pointers into m_strings, which must therefore not grow or shrink until the blocks are
    // written.
    std::map<std::pair<uint16_t, uint16_t>, std::vector<const StringEntry*>> members;
    std::set<std::pair<uint16_t, uint16_t>> seen;
    for (const StringEntry& s : m_strings) {
        // An id may recur in another language, but not within one; otherwise the later text would
        // silently replace the earlier one in its slot.
        if (!seen.insert({s.language, s.id}).second)
            throw CompileError(s.file, s.line,
                               "string " + std::to_string(s.id) + " is defined twice");
        // The block id is the string id divided by 16, plus 1, and the low four bits pick the
        // slot. String 100 goes to block (100 >> 4) + 1 = 7, slot 100 & 15 = 4.
        std::pair<uint16_t, uint16_t> key{s.language, static_cast<uint16_t>((s.id >> 4) + 1)};
        if (!members.count(key))
            blocks.push_back(key);
        members[key].push_back(&s);
    }
    std::vector<CompiledResource> strings;
    for (const auto& key : blocks) {
        // Slots without a string stay empty but are still written, each as a zero length, since a
        // reader finds a string by counting texts. A block holding only string 100 has four empty
        // texts, then the string, then eleven empty ones.
        std::string texts[16];
        for (const StringEntry* s : members[key])
            texts[s->id & 15] = s->text;
        ByteWriter w;
        for (const std::string& t : texts)
            w.Text(t);
        CompiledResource r;
        r.typeId = fmt::kTypeString;
        r.id = key.second;
        r.language = key.first;
        r.data = w.Take();
        strings.push_back(std::move(r));
    }
    // The string blocks go ahead of the resources that were added while parsing.
    m_set.resources.insert(m_set.resources.begin(), strings.begin(), strings.end());
    return std::move(m_set);
}

void Parser::ParseFile(const std::string& path) {
    // Only files still being parsed are on the stack, so including the same file twice in a row is
    // accepted, while a cycle is stopped before it recurses forever. The comparison is on the path
    // text.
    if (std::find(m_includeStack.begin(), m_includeStack.end(), path) != m_includeStack.end())
        throw CompileError(path + " includes itself");
    m_includeStack.push_back(path);
    Lexer lexer(path, ReadFile(path));
    size_t depth = m_conditions.size();
    ParseStatements(lexer);
    if (m_conditions.size() != depth)
        throw CompileError(path, 0, "#if without #endif");
    m_includeStack.pop_back();
}

std::string Parser::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CompileError("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    // The list of inputs feeds the dependency file, so each path is recorded once, in the order of
    // first reading, however often it is included.
    if (std::find(m_set.inputs.begin(), m_set.inputs.end(), path) == m_set.inputs.end())
        m_set.inputs.push_back(path);
    return content.str();
}

std::string Parser::FindFile(const std::string& name, const std::string& fromFile, int line) {
    // An absolute name is tried as it stands and never looked up in the include folders.
    if (!name.empty() && name[0] == '/') {
        if (IsRegularFile(name))
            return name;
    } else {
        // The folder of the file that names it comes first, then the include folders in their
        // given order; the first regular file found wins.
        std::vector<std::string> dirs{DirectoryOf(fromFile)};
        dirs.insert(dirs.end(), m_includeDirs.begin(), m_includeDirs.end());
        for (const std::string& dir : dirs) {
            std::string candidate = dir + "/" + name;
            if (IsRegularFile(candidate))
                return candidate;
        }
    }
    throw CompileError(fromFile, line, "file not found: " + name);
}

// Takes the line from the caller, normally that of the offending token, because the lexer may
// already have read further.
void Parser::Fail(Lexer& lexer, int line, const std::string& message) {
    throw CompileError(lexer.FileName(), line, message);
}

// The token is consumed before it is tested. That costs nothing on a mismatch, since Fail throws
// and parsing does not resume.
Token Parser::Expect(Lexer& lexer, Token::Kind kind, const std::string& what) {
    Token t = lexer.Next();
    if (t.kind != kind)
        Fail(lexer, t.line,
             "expected " + what +
                 (t.kind == Token::End ? ", found the end" : ", found '" + t.text + "'"));
    return t;
}

void Parser::ExpectPunct(Lexer& lexer, const std::string& punct) {
    Token t = lexer.Next();
    if (t.kind != Token::Punct || t.text != punct)
        Fail(lexer, t.line, "expected '" + punct + "'");
}

// Consumes the token only when it matches, so a caller can try one punctuation mark after another,
// as AddExpr does with '+' and '-'. The reference t must not be used after Next.
bool Parser::TakePunct(Lexer& lexer, const std::string& punct) {
    const Token& t = lexer.Peek();
    if (t.kind == Token::Punct && t.text == punct) {
        lexer.Next();
        return true;
    }
    return false;
}

bool Parser::IsBegin(const Token& t) const {
    return (t.kind == Token::Name && t.text == "BEGIN") ||
           (t.kind == Token::Punct && t.text == "{");
}

bool Parser::IsEnd(const Token& t) const {
    return (t.kind == Token::Name && t.text == "END") || (t.kind == Token::Punct && t.text == "}");
}

// A name counts only if it is defined at this moment, which tells a symbol from a keyword. A
// leading '+' does not count, matching Unary, which has no unary plus.
bool Parser::StartsExpression(const Token& t) const {
    if (t.kind == Token::Number)
        return true;
    if (t.kind == Token::Punct)
        return t.text == "(" || t.text == "-" || t.text == "~";
    return t.kind == Token::Name && m_symbols.count(t.text);
}

// Checks the range before narrowing; otherwise 65537 would quietly become 1. Zero and negative
// values such as IDC_STATIC are refused too.
uint16_t Parser::ResourceId(int64_t value, Lexer& lexer, int line) {
    if (value < 1 || value > 0xFFFF)
        Fail(lexer, line, "resource ids run from 1 to 65535, not " + std::to_string(value));
    return static_cast<uint16_t>(value);
}

std::string Parser::Gbk(const std::string& utf8, Lexer& lexer, int line) {
    std::string out;
    if (!m_converter.ToGbk(utf8, &out))
        Fail(lexer, line, "text is not UTF-8 or has a character code page 936 lacks: " + utf8);
    // The limit applies to the converted bytes, because ByteWriter::Text stores the length in 16
    // bits.
    if (out.size() > 0xFFFF)
        Fail(lexer, line, "text longer than 65535 bytes");
    return out;
}

// Type number, type name, id and language together form the identity of a resource; the same id is
// fine when any of the four differs. The check runs before the move, so a duplicate never enters
// the set.
void Parser::Add(CompiledResource resource, Lexer& lexer, int line) {
    for (const CompiledResource& r : m_set.resources) {
        if (r.typeId == resource.typeId && r.typeName == resource.typeName && r.id == resource.id &&
            r.language == resource.language)
            Fail(lexer, line,
                 "resource " + std::to_string(resource.id) +
                     " of this type and language is defined twice");
    }
    m_set.resources.push_back(std::move(resource));
}

// ---- statements ----

void Parser::ParseStatements(Lexer& lexer) {
    for (;;) {
        Token t = lexer.Next();
        if (t.kind == Token::End)
            return;
        // Directives are handled even in skipped sections, since nested #if and #endif lines must
        // still be counted to find where the section ends.
        if (t.kind == Token::Directive) {
            Directive(lexer, t);
            continue;
        }
        // Text is live only if every enclosing condition is true; a single false at any depth
        // drops the token. Skipped text is still split into tokens, so a malformed one there still
        // fails.
        bool active =
            std::find(m_conditions.begin(), m_conditions.end(), false) == m_conditions.end();
        if (!active)
            continue;
        if (t.kind == Token::Name && t.text == "LANGUAGE") {
            // Stays in force for what follows, including after the end of an included file,
            // because m_language belongs to the parser and not to the file.
            m_language = Language(lexer);
            continue;
        }
        if (t.kind == Token::Name && t.text == "STRINGTABLE") {
            StringTable(lexer);
            continue;
        }
        // Keywords have been tried by now, so a name here must be a symbol that gives a resource
        // id. Testing it first also keeps the lookup below from adding an unknown name to
        // m_symbols with the value 0.
        if (t.kind == Token::Name && !m_symbols.count(t.text))
            Fail(lexer, t.line, "unknown statement or undefined name '" + t.text + "'");
        if (t.kind != Token::Number && t.kind != Token::Name)
            Fail(lexer, t.line, "expected a statement");
        // A resource: id TYPE ...
        int64_t value = t.kind == Token::Number ? t.number : m_symbols[t.text];
        uint16_t id = ResourceId(value, lexer, t.line);
        Token type = lexer.Next();
        // A quoted type is a custom one, passed on with type number 0 and its name in upper case.
        if (type.kind == Token::String) {
            FileResource(lexer, id, 0, Upper(type.text));
            continue;
        }
        if (type.kind != Token::Name)
            Fail(lexer, type.line, "expected a resource type after the id");
        // The known types go to their own methods. RCDATA is passed with a type number and an
        // empty name, an unknown word with number 0 and the word as its name, and the listed
        // unsupported types are refused rather than taken for custom ones.
        if (type.text == "DIALOG" || type.text == "DIALOGEX")
            Dialog(lexer, id, type.text == "DIALOGEX");
        else if (type.text == "ICON")
            Image(lexer, id, true);
        else if (type.text == "BITMAP")
            Image(lexer, id, false);
        else if (type.text == "VERSIONINFO")
            VersionInfo(lexer, id);
        else if (type.text == "RCDATA")
            FileResource(lexer, id, fmt::kTypeRcData, std::string());
        else if (type.text == "MENU" || type.text == "ACCELERATORS" || type.text == "CURSOR" ||
                 type.text == "FONT" || type.text == "STRINGTABLE")
            Fail(lexer, type.line, type.text + " resources are not supported");
        else
            FileResource(lexer, id, 0, type.text);
    }
}

// Splits the line into its first word and the trimmed rest. Trimming the '\r' as well matters for
// files with CRLF line ends, where it would otherwise become part of a name looked up by #ifdef or
// #undef.
void Parser::Directive(Lexer& lexer, const Token& token) {
    std::istringstream in(token.text);
    std::string word;
    in >> word;
    std::string rest;
    std::getline(in, rest);
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? std::string() : rest.substr(b);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.pop_back();
    bool active = std::find(m_conditions.begin(), m_conditions.end(), false) == m_conditions.end();

    if (word == "ifdef" || word == "ifndef" || word == "if") {
        bool value;
        // Inside a skipped section the expression is not evaluated, as it may use names that are
        // undefined there; false is pushed just to keep the nesting right.
        if (word == "if")
            value = active && DirectiveExpression(rest, lexer.FileName(), token.line) != 0;
        else
            value = m_symbols.count(rest) == (word == "ifdef" ? 1u : 0u);
        m_conditions.push_back(value);
        // Remembers whether a branch of this condition has already been live; this stack and
        // m_conditions must grow and shrink together.
        m_conditionTaken.push_back(value);
        return;
    }
    if (word == "else" || word == "endif") {
        if (m_conditions.empty())
            Fail(lexer, token.line, "#" + word + " without #if");
        if (word == "endif") {
            m_conditions.pop_back();
            m_conditionTaken.pop_back();
        } else {
            // For #if 0 the pair is false, false and #else turns it into true, true; for #if 1 it
            // goes from true, true to false, true. An enclosing false condition still keeps the
            // branch dead, because all conditions are tested together.
            m_conditions.back() = !m_conditionTaken.back();
            m_conditionTaken.back() = true;
        }
        return;
    }
    if (!active)
        return;
    if (word == "define") {
        std::istringstream def(rest);
        std::string name;
        def >> name;
        std::string value;
        std::getline(def, value);
        // The name runs up to the first blank, so F(x) is caught as a macro with arguments, while
        // "F (1)" defines F as 1.
        if (name.empty() || name.find('(') != std::string::npos)
            Fail(lexer, token.line,
                 "#define needs a name (macros with arguments are not supported)");
        bool blank = value.find_first_not_of(" \t\r") == std::string::npos;
        // The value is computed now and stored as a number, not as text to expand later: with A
        // defined as 1+2, A&2 is 3&2 = 2. Names in it must already be defined, and later changes
        // to them have no effect. A name without a value becomes 1, so #if finds it true.
        m_symbols[name] = blank ? 1 : DirectiveExpression(value, lexer.FileName(), token.line);
        return;
    }
    if (word == "undef") {
        m_symbols.erase(rest);
        return;
    }
    if (word == "include") {
        // The length test comes first so that a lone quote, which is both front and back, cannot
        // pass and make the size below wrap around.
        if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
            Fail(lexer, token.line, "#include needs a \"file name\"");
        ParseFile(FindFile(rest.substr(1, rest.size() - 2), lexer.FileName(), token.line));
        return;
    }
    if (word == "pragma")
        return;
    Fail(lexer, token.line, "unknown directive #" + word);
}

// Evaluates the text with a lexer of its own and the same grammar as resource statements. The
// "defined" forms have to be replaced beforehand, because Unary throws on an undefined name
// instead of counting it as 0.
int64_t Parser::DirectiveExpression(const std::string& text, const std::string& file, int line) {
    // "defined(NAME)" and "defined NAME" become 1 or 0 before evaluation.
    std::string expanded;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 7, "defined") == 0) {
            size_t j = i + 7;
            while (j < text.size() && (text[j] == ' ' || text[j] == '('))
                ++j;
            size_t start = j;
            while (j < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
                ++j;
            std::string name = text.substr(start, j - start);
            while (j < text.size() && (text[j] == ' ' || text[j] == ')'))
                ++j;
            // The blanks keep the digit from running into the text next to it.
            expanded += m_symbols.count(name) ? " 1 " : " 0 ";
            i = j;
            continue;
        }
        expanded += text[i++];
    }
    Lexer sub(file, expanded);
    sub.Peek();
    int64_t value = Expression(sub);
    // Anything left after a complete expression is an error, so "1 2" is not accepted as 1.
    if (sub.Peek().kind != Token::End)
        throw CompileError(file, line, "cannot evaluate '" + text + "'");
    return value;
}

uint16_t Parser::Language(Lexer& lexer) {
    int line = lexer.Peek().line;
    int64_t primary = Expression(lexer);
    // A single value is taken as the complete LANGID, so 0x0804 alone means the same as the pair
    // 4, 2.
    if (!TakeComma(lexer)) {
        if (primary < 0 || primary > 0xFFFF)
            Fail(lexer, line, "a language is a 16-bit LANGID");
        return static_cast<uint16_t>(primary);
    }
    // LANGUAGE primary, sublanguage: the LANGID's low 10 bits and high 6 bits.
    int64_t sub = Expression(lexer);
    if (primary < 0 || primary > 0x3FF || sub < 0 || sub > 0x3F)
        Fail(lexer, line,
             "a language is a primary language of 0 to 1023 and a sublanguage of 0 to 63");
    // For LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED this gives (2 << 10) | 4 = 0x0804. The range
    // check above keeps the two parts from overlapping.
    return static_cast<uint16_t>((sub << 10) | primary);
}

// ---- expressions ----

int64_t Parser::Expression(Lexer& lexer) {
    return OrExpr(lexer);
}

// The loosest level of the grammar: '|' binds weaker than '&', which binds weaker than '+' and
// '-'. So 0x10 | 0x0F & 0x3 is 0x10 | 0x3 = 0x13.
int64_t Parser::OrExpr(Lexer& lexer) {
    int64_t value = AndExpr(lexer);
    while (TakePunct(lexer, "|"))
        value |= AndExpr(lexer);
    return value;
}

int64_t Parser::AndExpr(Lexer& lexer) {
    int64_t value = AddExpr(lexer);
    while (TakePunct(lexer, "&"))
        value &= AddExpr(lexer);
    return value;
}

// Works from left to right, so 10-3-2 is 5. A minus sign after a value is read as subtraction:
// without a comma between them, "10 -5" is the single value 5.
int64_t Parser::AddExpr(Lexer& lexer) {
    int64_t value = Unary(lexer);
    for (;;) {
        if (TakePunct(lexer, "+"))
            value += Unary(lexer);
        else if (TakePunct(lexer, "-"))
            value -= Unary(lexer);
        else
            return value;
    }
}

// Binds tightest and applies to one operand, so -2+3 is 1. Parentheses start again at the loosest
// level.
int64_t Parser::Unary(Lexer& lexer) {
    Token t = lexer.Next();
    if (t.kind == Token::Number)
        return t.number;
    if (t.kind == Token::Name) {
        auto it = m_symbols.find(t.text);
        if (it == m_symbols.end())
            Fail(lexer, t.line, "undefined name '" + t.text + "'");
        return it->second;
    }
    if (t.kind == Token::Punct && t.text == "-")
        return -Unary(lexer);
    // Inverts in 32 bits and widens without a sign, so ~1 is 0xFFFFFFFE and not -2, as style bits
    // need.
    if (t.kind == Token::Punct && t.text == "~")
        return static_cast<int64_t>(~static_cast<uint32_t>(Unary(lexer)));
    if (t.kind == Token::Punct && t.text == "(") {
        int64_t value = Expression(lexer);
        ExpectPunct(lexer, ")");
        return value;
    }
    Fail(lexer, t.line,
         t.kind == Token::End ? "expected a value, found the end"
                              : "expected a value, found '" + t.text + "'");
}

// Combines default bits with the terms written in the description. Terms are read with AddExpr,
// not Expression, so that each '|' is left to this loop and NOT can be seen at the start of a
// term.
uint32_t Parser::Style(Lexer& lexer, uint32_t base) {
    uint32_t set = 0;
    uint32_t clear = 0;
    do {
        const Token& t = lexer.Peek();
        if (t.kind == Token::Name && t.text == "NOT") {
            lexer.Next();
            clear |= static_cast<uint32_t>(AddExpr(lexer));
        } else {
            set |= static_cast<uint32_t>(AddExpr(lexer));
        }
    } while (TakePunct(lexer, "|"));
    // Clearing comes last, so NOT wins wherever it stands in the list. With base 0x50000000, "NOT
    // WS_VISIBLE | WS_TABSTOP" gives 0x50010000 without 0x10000000, that is 0x40010000.
    return (base | set) & ~clear;
}

} // namespace rc
