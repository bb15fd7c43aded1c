// A page as the host reads it: the objects it embeds, its scripts and the body's load handler,
// in document order. Reading is lenient, as a browser's: markup it does not understand is
// passed over, and nothing makes the whole page fail.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

// <object id="NAME" classid="clsid:{...}"> with the <param> elements inside it.
struct PageObject {
    std::string id;       // the id attribute, else the name attribute; may be empty
    std::string classId;  // the classid attribute as written
    std::string codeBase; // the codebase attribute as written
    int width = 0;        // pixels; 0 when not given
    int height = 0;
    std::vector<std::pair<std::string, std::string>> params; // name, value
    int line = 0;
};

enum class ScriptLanguage { JavaScript, VBScript };

// A <script> element: inline text, or a file named by src relative to the page. An event
// script (<script for="window" event="onload">, for="ID" event="onEVENT(a, b)") holds the
// handler's inline code; one with a src, or without its target or event, is not listed.
struct PageScript {
    std::string text;
    std::string src; // as written (entities decoded); empty for an inline script
    int line = 0;    // the line on which the inline text begins
    ScriptLanguage language = ScriptLanguage::JavaScript;
    std::string forObject;  // lower case, empty for a script that is no event script
    std::string event;      // lower case, without "on" or its parameter list: "load"
    std::string parameters; // the names the event's parameter list gives, "a, b"; may be empty
};

// The <body> start tag; onload is the text of its onload attribute, language the body's own
// language attribute (empty when it has none).
struct PageBody {
    bool hasOnload = false;
    std::string onload;
    std::string language;
    int line = 0;
};

// How the bytes of a page or script file are read (HtmlPage::DetectEncoding).
enum class TextEncoding {
    Utf8,              // with or without its byte order mark
    Utf16LittleEndian, // after the byte order mark FF FE
    Utf16BigEndian,    // after the byte order mark FE FF
    AnsiCodePage,      // the system's code page, 936 (GBK)
};

struct PageItem {
    enum class Kind { Object, Script, Body };
    Kind kind = Kind::Script;
    PageObject object;
    PageScript script;
    PageBody body;
};

class HtmlPage {
public:
    // Parses page text that has already been turned into UTF-8 (DecodeText).
    static HtmlPage Parse(const std::string& markup);
    // UTF-8 text from the bytes of a page or script file: a UTF-8 byte order mark is dropped;
    // text after a UTF-16 byte order mark (either order) is converted from UTF-16; other text
    // that declares a GB charset, or is not well-formed UTF-8, is read as code page 936. UTF-16
    // text that is not well formed yields "" with the reason in *error (if given).
    static std::string DecodeText(const std::string& bytes, std::string* error = nullptr);
    // The encoding DecodeText reads `bytes` in, the one decision for every reader of pages
    // (the page host, and the served folder naming it to a browser).
    static TextEncoding DetectEncoding(const std::string& bytes);
    // The encoding's name as a browser knows it in a Content-Type charset ("utf-8", "utf-16le",
    // "utf-16be", "gbk").
    static const char* CharsetName(TextEncoding encoding);
    // A character-set name from a script's or a page's own declaration, if it names GB text.
    static bool IsGbCharset(const std::string& charset);
    // Whether a script's type or language attribute, or a body's language, names VBScript.
    static bool IsVbScript(const std::string& type);

    const std::vector<PageItem>& Items() const { return m_items; }
    const std::string& Title() const { return m_title; }
    // Notes on what was passed over (a script of another language, ...), one line each.
    const std::vector<std::string>& Notes() const { return m_notes; }

private:
    std::vector<PageItem> m_items;
    std::string m_title;
    std::vector<std::string> m_notes;
};

// Decodes character references (&amp; &lt; &gt; &quot; &apos; &nbsp; &#NN; &#xHH;) in an
// attribute value; unknown ones are kept as written.
std::string DecodeEntities(const std::string& text);

// True for a well-formed UTF-8 byte string.
bool IsWellFormedUtf8(const std::string& bytes);

} // namespace host
