// Compiles a resource description, a simplified .rc script (UTF-8):
//
//     #include "resource.h"                // #define NAME value lines are read from headers
//     #define IDD_ABOUTBOX 1
//     LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED   // or LANGUAGE 2052; applies onwards
//
//     STRINGTABLE
//     BEGIN
//         IDS_NAME  "Sonavel Control"
//     END
//
//     IDD_ABOUTBOX DIALOG 34, 22, 260, 55
//     STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
//     CAPTION "About"
//     FONT 8, "MS Sans Serif"
//     BEGIN
//         ICON            1, -1, 10, 10, 20, 20
//         LTEXT           "Version 1.0", -1, 40, 10, 170, 8
//         DEFPUSHBUTTON   "OK", IDOK, 221, 7, 32, 14, WS_GROUP
//         CONTROL         "text", 100, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7, 50, 10
//     END
//
//     1 ICON "about.pix"          // pixel description files (PixelFile.h)
//     1 BITMAP "toolbox.pix"
//     1 TYPELIB "sonavel.tlb"     // any other type name: the file's bytes as they are
//     1 RCDATA "blob.bin"
//
//     1 VERSIONINFO
//     FILEVERSION 1, 0, 3, 10
//     PRODUCTVERSION 1, 0, 3, 10
//     FILEFLAGSMASK 0x3F  FILEFLAGS 0  FILEOS VOS__WINDOWS32  FILETYPE VFT_DLL  FILESUBTYPE 0
//     BEGIN
//         BLOCK "StringFileInfo"
//         BEGIN
//             BLOCK "040904b0"
//             BEGIN
//                 VALUE "FileDescription", "Sonavel ActiveX Control Module"
//             END
//         END
//         BLOCK "VarFileInfo"
//         BEGIN
//             VALUE "Translation", 0x409, 1200
//         END
//     END
//
// Numbers are decimal or 0x hex; expressions combine numbers and names with | & + - ~ and
// parentheses; in styles, NOT NAME removes a style a statement sets by default. The standard
// window, dialog, static, button and edit style names, IDOK..IDNO, the language and version
// names are known without a header. Every control gets WS_CHILD | WS_VISIBLE, plus the defaults
// of its statement (LTEXT: SS_LEFT | WS_GROUP, DEFPUSHBUTTON: BS_DEFPUSHBUTTON | WS_TABSTOP,
// ...). A dialog without STYLE is WS_POPUP | WS_BORDER | WS_SYSMENU; CAPTION adds WS_CAPTION
// and FONT adds DS_SETFONT. BEGIN/END may be written { }. Texts are stored in code page 936.
#pragma once

#include "Lexer.h"
#include "ResourceSet.h"
#include "TextConverter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rc {

// ASCII upper case (keywords and class names compare without regard to case).
std::string Upper(std::string s);

// The statements are read in Parser.cpp (with the directives and expressions); the resources
// they describe are compiled in ParserResources.cpp.
class Parser {
public:
    // includeDirs: where #include and resource files are looked for after the folder of the
    // file that names them.
    explicit Parser(std::vector<std::string> includeDirs);

    // Compiles a description file; throws CompileError (file:line: message) at the first fault.
    ResourceSet Compile(const std::string& path);

private:
    struct StringEntry {
        uint16_t id;
        uint16_t language;
        std::string text;
        int line;
        std::string file;
    };

    void ParseFile(const std::string& path);
    void ParseStatements(Lexer& lexer);
    void Directive(Lexer& lexer, const Token& token);
    void StringTable(Lexer& lexer);
    void Dialog(Lexer& lexer, uint16_t id, bool extended);
    void DialogControl(Lexer& lexer, const std::string& keyword, class ByteWriter& controls);
    void Image(Lexer& lexer, uint16_t id, bool icon);
    void FileResource(Lexer& lexer, uint16_t id, uint16_t typeId, const std::string& typeName);
    void VersionInfo(Lexer& lexer, uint16_t id);
    uint16_t Language(Lexer& lexer);

    int64_t Expression(Lexer& lexer);
    int64_t OrExpr(Lexer& lexer);
    int64_t AndExpr(Lexer& lexer);
    int64_t AddExpr(Lexer& lexer);
    int64_t Unary(Lexer& lexer);
    // A style list: [NOT] term { | [NOT] term }, applied to `base`.
    uint32_t Style(Lexer& lexer, uint32_t base);
    // A directive's expression (#define values, #if conditions).
    int64_t DirectiveExpression(const std::string& text, const std::string& file, int line);

    Token Expect(Lexer& lexer, Token::Kind kind, const std::string& what);
    void ExpectPunct(Lexer& lexer, const std::string& punct);
    bool TakePunct(Lexer& lexer, const std::string& punct);
    bool TakeComma(Lexer& lexer) { return TakePunct(lexer, ","); }
    bool IsBegin(const Token& token) const;
    bool IsEnd(const Token& token) const;
    bool StartsExpression(const Token& token) const;
    uint16_t ResourceId(int64_t value, Lexer& lexer, int line);
    std::string Gbk(const std::string& utf8, Lexer& lexer, int line);
    std::string FindFile(const std::string& name, const std::string& fromFile, int line);
    std::string ReadFile(const std::string& path);
    void Add(CompiledResource resource, Lexer& lexer, int line);
    [[noreturn]] void Fail(Lexer& lexer, int line, const std::string& message);

    std::vector<std::string> m_includeDirs;
    std::map<std::string, int64_t> m_symbols;
    std::vector<std::string> m_includeStack;
    std::vector<bool> m_conditions; // #if nesting: whether each level is active
    std::vector<bool> m_conditionTaken;
    uint16_t m_language = 1033;
    uint16_t m_nextIconImageId = 1;
    std::vector<StringEntry> m_strings;
    ResourceSet m_set;
    TextConverter m_converter;
};

} // namespace rc
