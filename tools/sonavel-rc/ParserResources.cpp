// The resource statements: string tables, dialogs and their controls, images, files and
// version information.
#include "Parser.h"

#include "ByteWriter.h"
#include "PixelFile.h"
#include "afx/ResourceFormat.h"

namespace rc {

namespace {

namespace fmt = platform::resfmt;

constexpr uint32_t kWsChild = 0x40000000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsPopup = 0x80000000;
constexpr uint32_t kWsBorder = 0x00800000;
constexpr uint32_t kWsSysMenu = 0x00080000;
// This value contains the bit of kWsBorder (0x00C00000 includes 0x00800000), so a dialog that gets
// a caption has the border bit as well.
constexpr uint32_t kWsCaption = 0x00C00000;
constexpr uint32_t kWsGroup = 0x00020000;
constexpr uint32_t kWsTabStop = 0x00010000;
constexpr uint32_t kDsSetFont = 0x40;

// What a control statement implies: its class, its default style and its operands.
struct ControlKind {
    const char* keyword;
    uint16_t atom;
    uint32_t style;
    // When false, the statement has no text operand and starts with the control's id, as in
    // EDITTEXT id, x, y, width, height.
    bool hasText;
};

// DialogControl adds the style here to WS_CHILD | WS_VISIBLE. DEFPUSHBUTTON, for instance, starts
// from 0x50000000 | 0x00010000 | 0x1 = 0x50010001, before any style list in the script changes it.
// Keywords are compared exactly, so entries must be in upper case.
const ControlKind kControls[] = {
    {"LTEXT", fmt::kClassStatic, 0x0 | kWsGroup, true},
    {"CTEXT", fmt::kClassStatic, 0x1 | kWsGroup, true},
    {"RTEXT", fmt::kClassStatic, 0x2 | kWsGroup, true},
    {"ICON", fmt::kClassStatic, 0x3, true},
    {"PUSHBUTTON", fmt::kClassButton, 0x0 | kWsTabStop, true},
    {"DEFPUSHBUTTON", fmt::kClassButton, 0x1 | kWsTabStop, true},
    {"CHECKBOX", fmt::kClassButton, 0x2 | kWsTabStop, true},
    {"AUTOCHECKBOX", fmt::kClassButton, 0x3 | kWsTabStop, true},
    {"RADIOBUTTON", fmt::kClassButton, 0x4, true},
    {"STATE3", fmt::kClassButton, 0x5 | kWsTabStop, true},
    {"AUTO3STATE", fmt::kClassButton, 0x6 | kWsTabStop, true},
    {"GROUPBOX", fmt::kClassButton, 0x7, true},
    {"AUTORADIOBUTTON", fmt::kClassButton, 0x9, true},
    {"PUSHBOX", fmt::kClassButton, 0xA | kWsTabStop, true},
    {"EDITTEXT", fmt::kClassEdit, 0x0 | kWsBorder | kWsTabStop, false},
    {"LISTBOX", fmt::kClassListBox, 0x1 | kWsBorder, false},
    {"COMBOBOX", fmt::kClassComboBox, 0x1 | kWsTabStop, false},
    {"SCROLLBAR", fmt::kClassScrollBar, 0x0, false},
};

// Classes that a CONTROL statement may name and that are stored as a number instead of text. The
// names must be upper case, because the script's spelling goes through Upper before the
// comparison.
const struct {
    const char* name;
    uint16_t atom;
} kClassNames[] = {
    {"BUTTON", fmt::kClassButton},       {"EDIT", fmt::kClassEdit},
    {"STATIC", fmt::kClassStatic},       {"LISTBOX", fmt::kClassListBox},
    {"SCROLLBAR", fmt::kClassScrollBar}, {"COMBOBOX", fmt::kClassComboBox},
};


} // namespace

// Collects the entries in m_strings and adds nothing to the resource set itself. Each entry keeps
// its own language, line and file name, since this lexer's position has moved on by the time the
// collected entries are used.
void Parser::StringTable(Lexer& lexer) {
    // Starts as the language in force; a LANGUAGE line between STRINGTABLE and BEGIN replaces it
    // for the entries of this table.
    uint16_t language = m_language;
    for (;;) {
        Token t = lexer.Next();
        if (IsBegin(t))
            break;
        if (t.kind == Token::Name && t.text == "LANGUAGE")
            language = Language(lexer);
        else if (t.kind == Token::Name && (t.text == "CHARACTERISTICS" || t.text == "VERSION"))
            Expression(lexer);
        else
            Fail(lexer, t.line, "expected BEGIN after STRINGTABLE");
    }
    for (;;) {
        // Peeks instead of taking the token, because a token that is not END is the start of the
        // id and must still be there for Expression.
        const Token& next = lexer.Peek();
        if (IsEnd(next)) {
            lexer.Next();
            return;
        }
        if (next.kind == Token::End)
            Fail(lexer, next.line, "STRINGTABLE without END");
        // Copied before Expression moves the lexer on, so that errors and the stored entry point
        // to the line where the id begins.
        int line = next.line;
        int64_t id = Expression(lexer);
        // Checked before the cast to 16 bits, which would otherwise turn 65536 into id 0.
        if (id < 0 || id > 0xFFFF)
            Fail(lexer, line, "string ids run from 0 to 65535");
        // The comma between id and text is optional, so the result is ignored.
        TakeComma(lexer);
        std::string text = Expect(lexer, Token::String, "the string's text").text;
        // Adjacent literals are joined, so "ab" "cd" becomes abcd. A following string cannot
        // belong to the next entry, because entries begin with an id. The code page conversion
        // runs once, on the joined text.
        while (lexer.Peek().kind == Token::String)
            text += lexer.Next().text;
        m_strings.push_back(
            {static_cast<uint16_t>(id), language, Gbk(text, lexer, line), line, lexer.FileName()});
    }
}

// Reads the rectangle, then the statements up to BEGIN, then the controls up to END, and writes
// the resource at the end. Nothing is written earlier because the style depends on several
// statements and the control count stands before the controls.
void Parser::Dialog(Lexer& lexer, uint16_t id, bool extended) {
    int line = lexer.Peek().line;
    int64_t rect[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            ExpectPunct(lexer, ",");
        rect[i] = Expression(lexer);
    }
    // The help id is parsed so that the lexer gets past it, but its value is dropped. Without
    // `extended`, a fifth operand is left in place and the statement loop rejects the comma.
    if (extended && TakeComma(lexer))
        Expression(lexer); // help id
    bool haveStyle = false;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    std::string caption, menu, className, fontFace;
    int64_t pointSize = 0, weight = 0, italic = 0, charset = 0;
    bool haveFont = false;
    uint16_t language = m_language;
    // The statements may come in any order, and a second STYLE, EXSTYLE or CAPTION replaces the
    // first.
    for (;;) {
        Token t = lexer.Next();
        if (IsBegin(t))
            break;
        if (t.kind != Token::Name)
            Fail(lexer, t.line, "expected a dialog statement or BEGIN");
        if (t.text == "STYLE") {
            style = Style(lexer, 0);
            haveStyle = true;
        } else if (t.text == "EXSTYLE") {
            exStyle = Style(lexer, 0);
        } else if (t.text == "CAPTION") {
            caption = Gbk(Expect(lexer, Token::String, "the caption").text, lexer, t.line);
        } else if (t.text == "FONT") {
            pointSize = Expression(lexer);
            ExpectPunct(lexer, ",");
            fontFace =
                Gbk(Expect(lexer, Token::String, "the font's face name").text, lexer, t.line);
            // Weight, italic and charset are optional but positional: each can be given only after
            // the one before it. FONT 8, "MS Sans Serif" leaves the three at 0.
            if (TakeComma(lexer)) {
                weight = Expression(lexer);
                if (TakeComma(lexer)) {
                    italic = Expression(lexer);
                    if (TakeComma(lexer))
                        charset = Expression(lexer);
                }
            }
            haveFont = true;
        } else if (t.text == "MENU") {
            Token m = lexer.Next();
            // A numeric menu is stored as decimal text, so 101 becomes "101" and both forms share
            // one field.
            menu = m.kind == Token::Number ? std::to_string(m.number) : m.text;
        } else if (t.text == "CLASS") {
            className = Gbk(Expect(lexer, Token::String, "the class name").text, lexer, t.line);
        } else if (t.text == "LANGUAGE") {
            language = Language(lexer);
        } else if (t.text == "CHARACTERISTICS" || t.text == "VERSION") {
            Expression(lexer);
        } else {
            Fail(lexer, t.line, "unknown dialog statement " + t.text);
        }
    }
    // The derived styles are settled after the loop, so it does not matter whether CAPTION or FONT
    // comes before STYLE. A flag is tested instead of the value because STYLE 0 is a valid choice
    // that must not bring back the default. With CAPTION and FONT but no STYLE, the result is
    // 0x80C80040.
    if (!haveStyle)
        style = kWsPopup | kWsBorder | kWsSysMenu;
    if (!caption.empty())
        style |= kWsCaption;
    if (haveFont)
        style |= kDsSetFont;

    // Controls go to a buffer of their own, since their number is written ahead of them and is
    // known only after the last one is read.
    ByteWriter controls;
    int count = 0;
    for (;;) {
        Token t = lexer.Next();
        if (IsEnd(t))
            break;
        if (t.kind != Token::Name)
            Fail(lexer, t.line,
                 t.kind == Token::End ? "DIALOG without END" : "expected a control statement");
        DialogControl(lexer, t.text, controls);
        ++count;
    }

    // The order and width of these writes are the stored format; a change here needs the same
    // change in whatever reads it.
    ByteWriter w;
    w.U32(fmt::kDialogMagic);
    w.U32(style);
    w.U32(exStyle);
    // Keeps the low 16 bits of each coordinate, so -1 is stored as 0xFFFF.
    for (int64_t v : rect)
        w.U16(static_cast<uint32_t>(v) & 0xFFFF);
    w.Text(menu);
    w.Text(className);
    w.Text(caption);
    w.U16(static_cast<uint32_t>(pointSize));
    w.U16(static_cast<uint32_t>(weight));
    w.U8(static_cast<uint32_t>(italic));
    w.U8(static_cast<uint32_t>(charset));
    w.Text(fontFace);
    w.U16(static_cast<uint32_t>(count));
    w.Bytes(controls.Take());
    CompiledResource r;
    r.typeId = fmt::kTypeDialog;
    r.id = id;
    r.language = language;
    r.data = w.Take();
    Add(std::move(r), lexer, line);
}

// Reads the operands after the keyword and appends one record to `out`. CONTROL puts class and
// style before the rectangle, while the other statements take the class from kControls and allow a
// style after the rectangle. Both paths fill the same variables, so the record has one layout.
void Parser::DialogControl(Lexer& lexer, const std::string& keyword, ByteWriter& out) {
    int line = lexer.Peek().line;
    std::string text;
    uint16_t textResource = 0;
    int64_t id = 0;
    uint16_t atom = 0;
    std::string className;
    uint32_t style = kWsChild | kWsVisible;
    uint32_t exStyle = 0;
    int64_t rect[4] = {0, 0, 0, 0};

    // Reads the text operand, which is either a string or the number of a resource. Just one of
    // `text` and `textResource` is set: ICON 1, -1, ... sets textResource to 1 and leaves the text
    // empty.
    auto readText = [&]() {
        const Token& t = lexer.Peek();
        if (t.kind == Token::String) {
            text = Gbk(lexer.Next().text, lexer, line);
        } else {
            int64_t ordinal = Expression(lexer);
            textResource = ResourceId(ordinal, lexer, line);
        }
    };
    // Fills the first n values of the rectangle; the others stay 0.
    auto readRect = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                ExpectPunct(lexer, ",");
            rect[i] = Expression(lexer);
        }
    };

    if (keyword == "CONTROL") {
        readText();
        ExpectPunct(lexer, ",");
        id = Expression(lexer);
        ExpectPunct(lexer, ",");
        // The class may be quoted or bare, so "Button" and BUTTON give the same atom.
        Token cls = lexer.Next();
        if (cls.kind != Token::String && cls.kind != Token::Name)
            Fail(lexer, cls.line, "expected the control's class");
        for (const auto& known : kClassNames) {
            if (Upper(cls.text) == known.name)
                atom = known.atom;
        }
        // Atom 0 means that no known class matched; the class is then stored by name, and
        // className stays empty otherwise.
        if (atom == 0)
            className = Gbk(cls.text, lexer, cls.line);
        ExpectPunct(lexer, ",");
        // The list is applied to the default bits instead of replacing them. NOT WS_VISIBLE |
        // WS_TABSTOP turns 0x50000000 into 0x40010000.
        style = Style(lexer, style);
        ExpectPunct(lexer, ",");
        readRect(4);
        if (TakeComma(lexer))
            exStyle = Style(lexer, 0);
    } else {
        const ControlKind* kind = nullptr;
        for (const ControlKind& k : kControls) {
            if (keyword == k.keyword)
                kind = &k;
        }
        if (!kind)
            Fail(lexer, line, "unknown control statement " + keyword);
        atom = kind->atom;
        style |= kind->style;
        if (kind->hasText) {
            readText();
            ExpectPunct(lexer, ",");
        }
        id = Expression(lexer);
        ExpectPunct(lexer, ",");
        // An ICON needs only x and y. Width and height must come as a pair, and a style can follow
        // only when they are present; without them the size is stored as 0 by 0.
        if (keyword == "ICON") {
            readRect(2);
            if (TakeComma(lexer)) {
                rect[2] = Expression(lexer);
                ExpectPunct(lexer, ",");
                rect[3] = Expression(lexer);
                if (TakeComma(lexer)) {
                    style = Style(lexer, style);
                    if (TakeComma(lexer))
                        exStyle = Style(lexer, 0);
                }
            }
        } else {
            readRect(4);
            if (TakeComma(lexer)) {
                style = Style(lexer, style);
                if (TakeComma(lexer))
                    exStyle = Style(lexer, 0);
            }
        }
    }
    // Ids are signed 32-bit values, so -1 passes and is stored as 0xFFFFFFFF. The LL suffix
    // matters: with a 32-bit int, plain -0x80000000 is the positive unsigned value 2147483648, and
    // ordinary ids would be refused.
    if (id < -0x80000000LL || id > 0x7FFFFFFFLL)
        Fail(lexer, line, "control id out of range");

    // Records follow each other without a stored length, so a reader has to go through them field
    // by field in this order.
    out.U32(style);
    out.U32(exStyle);
    for (int64_t v : rect)
        out.U16(static_cast<uint32_t>(v) & 0xFFFF);
    out.U32(static_cast<uint32_t>(id));
    out.U16(atom);
    out.Text(className);
    out.U16(textResource);
    out.Text(text);
}

// A bitmap becomes a single resource. An icon becomes one resource for each image plus a group,
// stored under the script's id, that lists the size and id of each image.
void Parser::Image(Lexer& lexer, uint16_t id, bool icon) {
    Token file = Expect(lexer, Token::String, "the pixel description file");
    std::string path = FindFile(file.text, lexer.FileName(), file.line);
    std::vector<PixelImageData> images = PixelFile::Parse(path, ReadFile(path));
    if (!icon) {
        // This refuses an empty file too, which makes images[0] below valid.
        if (images.size() != 1)
            Fail(lexer, file.line, "a bitmap file holds exactly one image");
        CompiledResource r;
        r.typeId = fmt::kTypeBitmap;
        r.id = id;
        r.language = m_language;
        r.data = PixelFile::Encode(images[0]);
        Add(std::move(r), lexer, file.line);
        return;
    }
    ByteWriter group;
    group.U32(fmt::kIconGroupMagic);
    group.U16(static_cast<uint32_t>(images.size()));
    for (const PixelImageData& image : images) {
        // The counter belongs to the parser, not to this call, so images of different icons do not
        // share an id: if the first icon has two images, they get 1 and 2, and the next icon
        // starts at 3.
        uint16_t imageId = m_nextIconImageId++;
        group.U16(static_cast<uint32_t>(image.width));
        group.U16(static_cast<uint32_t>(image.height));
        group.U16(imageId);
        CompiledResource r;
        r.typeId = fmt::kTypeIcon;
        r.id = imageId;
        r.language = m_language;
        r.data = PixelFile::Encode(image);
        Add(std::move(r), lexer, file.line);
    }
    // The group's id may equal an image's id, as the two are stored under different types.
    CompiledResource r;
    r.typeId = fmt::kTypeGroupIcon;
    r.id = id;
    r.language = m_language;
    r.data = group.Take();
    Add(std::move(r), lexer, file.line);
}

// Embeds a file without interpreting it; type number and type name are passed on just as the
// caller gives them.
void Parser::FileResource(Lexer& lexer, uint16_t id, uint16_t typeId, const std::string& typeName) {
    Token file = Expect(lexer, Token::String, "the file to embed");
    std::string path = FindFile(file.text, lexer.FileName(), file.line);
    std::string bytes = ReadFile(path);
    CompiledResource r;
    r.typeId = typeId;
    r.typeName = typeName;
    r.id = id;
    r.language = m_language;
    // Copies by iterator, so zero bytes inside the file are kept.
    r.data.assign(bytes.begin(), bytes.end());
    Add(std::move(r), lexer, file.line);
}

// Parses the fixed statements, then the nested blocks, into local tables, and writes the resource
// once the closing END is reached. The counts can therefore stand before the items they count.
void Parser::VersionInfo(Lexer& lexer, uint16_t id) {
    int line = lexer.Peek().line;
    // Slots 2 to 10 can be set by the statements below and keep these defaults when a statement is
    // absent. The remaining slots are written as they stand here.
    uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0, 0, 0, 0, 0x3F, 0, 0x4, 0x1, 0, 0, 0};
    // Packs up to four parts into two 32-bit values, with omitted parts as 0. 1, 0, 3, 10 gives
    // 0x00010000 and 0x0003000A.
    auto version = [&](uint32_t* ms, uint32_t* ls) {
        int64_t parts[4] = {0, 0, 0, 0};
        parts[0] = Expression(lexer);
        // The count is tested before the comma is taken, so the comma before a fifth part stays in
        // the lexer and the statement loop reports it.
        for (int i = 1; i < 4 && TakeComma(lexer); ++i)
            parts[i] = Expression(lexer);
        // A part above 65535 would spill into its neighbour's bits when packed.
        for (int64_t p : parts) {
            if (p < 0 || p > 0xFFFF)
                Fail(lexer, line, "version parts run from 0 to 65535");
        }
        *ms = static_cast<uint32_t>((parts[0] << 16) | parts[1]);
        *ls = static_cast<uint32_t>((parts[2] << 16) | parts[3]);
    };
    for (;;) {
        Token t = lexer.Next();
        if (IsBegin(t))
            break;
        if (t.kind != Token::Name)
            Fail(lexer, t.line, "expected a VERSIONINFO statement or BEGIN");
        if (t.text == "FILEVERSION")
            version(&fixed[2], &fixed[3]);
        else if (t.text == "PRODUCTVERSION")
            version(&fixed[4], &fixed[5]);
        else if (t.text == "FILEFLAGSMASK")
            fixed[6] = static_cast<uint32_t>(Expression(lexer));
        else if (t.text == "FILEFLAGS")
            fixed[7] = static_cast<uint32_t>(Expression(lexer));
        else if (t.text == "FILEOS")
            fixed[8] = static_cast<uint32_t>(Expression(lexer));
        else if (t.text == "FILETYPE")
            fixed[9] = static_cast<uint32_t>(Expression(lexer));
        else if (t.text == "FILESUBTYPE")
            fixed[10] = static_cast<uint32_t>(Expression(lexer));
        else
            Fail(lexer, t.line, "unknown VERSIONINFO statement " + t.text);
    }

    struct Table {
        std::string key;
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<Table> tables;
    std::vector<std::pair<uint32_t, uint32_t>> translations;
    // Takes a token the caller has already read, because the caller first has to test it for END.
    // `expected` serves only for the error message.
    auto block = [&](const Token& t, const char* expected) {
        if (t.kind != Token::Name || t.text != "BLOCK")
            Fail(lexer, t.line, std::string("expected BLOCK ") + expected);
        return Expect(lexer, Token::String, "the block's name").text;
    };
    auto expectBegin = [&]() {
        Token b = lexer.Next();
        if (!IsBegin(b))
            Fail(lexer, b.line, "expected BEGIN");
    };
    for (;;) {
        Token t = lexer.Next();
        if (IsEnd(t))
            break;
        std::string name = block(t, "\"StringFileInfo\" or \"VarFileInfo\"");
        expectBegin();
        if (name == "StringFileInfo") {
            for (;;) {
                Token inner = lexer.Next();
                if (IsEnd(inner))
                    break;
                Table table;
                table.key = block(inner, "\"<language><code page>\", e.g. \"040904b0\"");
                // Only the form is checked. In "040904b0" the first four digits are language
                // 0x0409 and the last four are code page 0x04b0, which is 1200; the key is not
                // compared with the Translation pairs.
                if (table.key.size() != 8 ||
                    table.key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    Fail(lexer, inner.line,
                         "a string table's name is 8 hex digits, e.g. \"040904b0\"");
                expectBegin();
                for (;;) {
                    Token v = lexer.Next();
                    if (IsEnd(v))
                        break;
                    if (v.kind != Token::Name || v.text != "VALUE")
                        Fail(lexer, v.line, "expected VALUE or END");
                    std::string key = Expect(lexer, Token::String, "the value's name").text;
                    std::string value;
                    // The text may be left out; the value is then stored as an empty string.
                    if (TakeComma(lexer)) {
                        value = Expect(lexer, Token::String, "the value's text").text;
                        while (lexer.Peek().kind == Token::String)
                            value += lexer.Next().text;
                    }
                    // Zero characters at the end are dropped, so a text written with a closing
                    // terminator is stored like one without it. Those in the middle stay.
                    while (!value.empty() && value.back() == '\0')
                        value.pop_back();
                    table.values.push_back({Gbk(key, lexer, v.line), Gbk(value, lexer, v.line)});
                }
                tables.push_back(std::move(table));
            }
        } else if (name == "VarFileInfo") {
            for (;;) {
                Token v = lexer.Next();
                if (IsEnd(v))
                    break;
                if (v.kind != Token::Name || v.text != "VALUE")
                    Fail(lexer, v.line, "expected VALUE or END");
                std::string key = Expect(lexer, Token::String, "the value's name").text;
                if (key != "Translation")
                    Fail(lexer, v.line, "VarFileInfo holds only \"Translation\"");
                // One VALUE may list several pairs: 0x409, 1200, 0x804, 936 adds two. A language
                // without a code page is an error.
                while (TakeComma(lexer)) {
                    uint32_t lang = static_cast<uint32_t>(Expression(lexer));
                    ExpectPunct(lexer, ",");
                    uint32_t codePage = static_cast<uint32_t>(Expression(lexer));
                    translations.push_back({lang, codePage});
                }
            }
        } else {
            Fail(lexer, t.line, "unknown block \"" + name + "\"");
        }
    }

    ByteWriter w;
    w.U32(fmt::kVersionMagic);
    for (uint32_t v : fixed)
        w.U32(v);
    w.U16(static_cast<uint32_t>(tables.size()));
    for (const Table& table : tables) {
        w.Text(table.key);
        w.U16(static_cast<uint32_t>(table.values.size()));
        for (const auto& kv : table.values) {
            w.Text(kv.first);
            w.Text(kv.second);
        }
    }
    w.U16(static_cast<uint32_t>(translations.size()));
    for (const auto& tr : translations) {
        w.U16(tr.first);
        w.U16(tr.second);
    }
    CompiledResource r;
    r.typeId = fmt::kTypeVersion;
    r.id = id;
    // The language is the one in force outside the statement, since a LANGUAGE line before BEGIN
    // is rejected here, unlike in a dialog or string table.
    r.language = m_language;
    r.data = w.Take();
    Add(std::move(r), lexer, line);
}

} // namespace rc
