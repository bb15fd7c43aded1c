// Reading pages leniently: what the host takes from markup, in document order.
#include "HtmlPage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using host::HtmlPage;
using host::PageItem;
using host::PageScript;
using host::ScriptLanguage;
using host::TextEncoding;

namespace {

TEST(HtmlPage, ObjectsScriptsAndBodyComeInDocumentOrder) {
    HtmlPage page = HtmlPage::Parse(
        "<html><head><title>A &amp; B</title>\n"                                  // 1
        "<script type=\"text/javascript\">var a = '<b>' < 1;</script>\n"          // 2
        "<!-- <script>commented out</script> <object id=\"gone\"></object> -->\n" // 3
        "</head>\n"                                                               // 4
        "<BODY onLoad=\"init(&quot;x&quot;) &amp;&amp; go()\">\n"                 // 5
        "<OBJECT ID=ctl CLASSID='clsid:72D82F7D-23BB-4C78-8A0E-08C59FC41391' width=\"320\""
        " height=\"40px\">\n"                                                          // 6
        "  <param name=\"Mode\" value=\"fast &lt;1&gt;\"><PARAM NAME=Other VALUE=2>\n" // 7
        "</OBJECT>\n"                                                                  // 8
        "<object name=\"byName\" classid=\"clsid:{72D82F7D-23BB-4C78-8A0E-08C59FC41391}\""
        " CodeBase=\"cab/sonavel.cab#version=1,0,0,2\">"
        "</object>\n"                              // 9
        "<script src=\"lib/a.js\"></script>\n"     // 10
        "<SCRIPT LANGUAGE=\"JavaScript1.2\">\n"    // 11
        "  if (x < y) document.write('</div>');\n" // 12
        "</SCRIPT>\n"
        "</body></html>\n");
    EXPECT_EQ(page.Title(), "A & B");
    EXPECT_TRUE(page.Notes().empty());
    const auto& items = page.Items();
    ASSERT_EQ(items.size(), 6u);

    EXPECT_EQ(items[0].kind, PageItem::Kind::Script);
    EXPECT_EQ(items[0].script.text, "var a = '<b>' < 1;");
    EXPECT_EQ(items[0].script.line, 2);

    EXPECT_EQ(items[1].kind, PageItem::Kind::Body);
    EXPECT_TRUE(items[1].body.hasOnload);
    EXPECT_EQ(items[1].body.onload, "init(\"x\") && go()");
    EXPECT_EQ(items[1].body.line, 5);

    EXPECT_EQ(items[2].kind, PageItem::Kind::Object);
    EXPECT_EQ(items[2].object.id, "ctl");
    EXPECT_EQ(items[2].object.classId, "clsid:72D82F7D-23BB-4C78-8A0E-08C59FC41391");
    EXPECT_EQ(items[2].object.width, 320);
    EXPECT_EQ(items[2].object.height, 40);
    EXPECT_EQ(items[2].object.line, 6);
    ASSERT_EQ(items[2].object.params.size(), 2u);
    EXPECT_EQ(items[2].object.params[0].first, "Mode");
    EXPECT_EQ(items[2].object.params[0].second, "fast <1>");
    EXPECT_EQ(items[2].object.params[1].first, "Other");
    EXPECT_EQ(items[2].object.params[1].second, "2");

    EXPECT_EQ(items[3].kind, PageItem::Kind::Object);
    EXPECT_EQ(items[3].object.id, "byName");
    EXPECT_EQ(items[3].object.codeBase, "cab/sonavel.cab#version=1,0,0,2");
    EXPECT_EQ(items[2].object.codeBase, "");
    EXPECT_TRUE(items[3].object.params.empty());

    EXPECT_EQ(items[4].kind, PageItem::Kind::Script);
    EXPECT_EQ(items[4].script.src, "lib/a.js");

    EXPECT_EQ(items[5].kind, PageItem::Kind::Script);
    EXPECT_EQ(items[5].script.line, 11);
    EXPECT_EQ(items[5].script.text, "\n  if (x < y) document.write('</div>');\n");
}

TEST(HtmlPage, ScriptsOfOtherLanguagesAreSkippedWithANote) {
    HtmlPage page =
        HtmlPage::Parse("<script type=\"text/perlscript\">print 1</script>\n"
                        "<script type=\"application/javascript; charset=utf-8\">ok()</script>\n");
    ASSERT_EQ(page.Items().size(), 1u);
    EXPECT_EQ(page.Items()[0].script.text, "ok()");
    EXPECT_EQ(page.Items()[0].script.language, ScriptLanguage::JavaScript);
    ASSERT_EQ(page.Notes().size(), 1u);
    EXPECT_EQ(page.Notes()[0], "line 1: script of type \"text/perlscript\" skipped");
}

// An event script names its target and its event, with the parameter list the event passes;
// one that names no target or event, lists what is no parameter, or has a src is skipped.
TEST(HtmlPage, EventScriptsAreReadForAnyTargetWithTheirEventsParameters) {
    struct Case {
        const char* tag;
        const char* target; // null: skipped
        const char* event;
        const char* parameters;
    };
    const Case cases[] = {
        {"<script for=\"window\" event=\"onload\">", "window", "load", ""},
        {"<script FOR=\"Sonavel\" EVENT=\"OnDone()\" language=\"VBScript\">", "sonavel", "done",
         ""},
        {"<script for=ctl event=\"OnRecorded( Result, $code )\">", "ctl", "recorded",
         "Result, $code"},
        {"<script for=\"document\" event=\"click\">", "document", "click", ""},
        {"<script for=\"ctl\" event=\"\">", nullptr, nullptr, nullptr},
        {"<script for=\"\" event=\"onload\">", nullptr, nullptr, nullptr},
        {"<script event=\"onload\">", nullptr, nullptr, nullptr},
        {"<script for=\"ctl\" event=\"on()\">", nullptr, nullptr, nullptr},
        {"<script for=\"ctl\" event=\"OnDone(a b)\">", nullptr, nullptr, nullptr},
        {"<script for=\"ctl\" event=\"OnDone(a,)\">", nullptr, nullptr, nullptr},
        {"<script for=\"ctl\" event=\"OnDone(a\">", nullptr, nullptr, nullptr},
        {"<script for=\"ctl\" event=\"On-Done\">", nullptr, nullptr, nullptr},
        {"<script for=\"window\" event=\"onload\" src=\"load.js\">", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        HtmlPage page = HtmlPage::Parse(std::string(c.tag) + "alert(1)</script>");
        if (!c.target) {
            EXPECT_TRUE(page.Items().empty());
            ASSERT_EQ(page.Notes().size(), 1u);
            EXPECT_THAT(page.Notes()[0], ::testing::StartsWith("line 1: event script for \""));
            continue;
        }
        ASSERT_EQ(page.Items().size(), 1u);
        const PageScript& script = page.Items()[0].script;
        EXPECT_EQ(script.forObject, c.target);
        EXPECT_EQ(script.event, c.event);
        EXPECT_EQ(script.parameters, c.parameters);
        EXPECT_EQ(script.text, "alert(1)");
        EXPECT_TRUE(page.Notes().empty());
    }
}

TEST(HtmlPage, VbScriptBlocksAndWindowEventScriptsAreReadInTheirLanguage) {
    HtmlPage page = HtmlPage::Parse(
        "<script language=\"VBScript\">MsgBox 1</script>\n"
        "<SCRIPT TYPE=\"text/vbscript\">x = 2</SCRIPT>\n"
        "<script type=\"text/javascript\">ok()</script>\n"
        "<script FOR=\"Window\" EVENT=\"OnLoad()\" LANGUAGE=\"vbscript\">Init</script>\n"
        "<body language=\"vbscript\" onload=\"Start\">\n");
    const std::vector<PageItem>& items = page.Items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].script.language, ScriptLanguage::VBScript);
    EXPECT_EQ(items[0].script.text, "MsgBox 1");
    EXPECT_EQ(items[1].script.language, ScriptLanguage::VBScript);
    EXPECT_EQ(items[2].script.language, ScriptLanguage::JavaScript);
    EXPECT_EQ(items[3].script.language, ScriptLanguage::VBScript);
    EXPECT_EQ(items[3].script.forObject, "window");
    EXPECT_EQ(items[3].script.event, "load");
    EXPECT_EQ(items[3].script.text, "Init");
    EXPECT_EQ(items[4].body.language, "vbscript");
    EXPECT_TRUE(page.Notes().empty());
}

TEST(HtmlPage, BrokenMarkupYieldsWhatCanBeRead) {
    struct Case {
        const char* markup;
        size_t items;
    };
    const Case cases[] = {
        {"", 0},
        {"plain text < with > brackets", 0},
        {"<script>never closed", 1},
        {"<object id=\"x\" classid=\"clsid:{1}\"><param name=a value=b>", 1}, // unclosed object
        {"<!-- unclosed comment <script>x()</script>", 0},
        {"<body onload='a()' <script>b()</script>", 1},
        {"<object id='a'><object id='b'></object></object>", 2},
        {"< script>not a tag</script>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(HtmlPage::Parse(c.markup).Items().size(), c.items);
    }
}

TEST(HtmlPage, CharacterReferencesInAttributes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#x4E2D;", "\xE4\xB8\xAD"},
        {"&nbsp;", "\xC2\xA0"},
        {"&unknown; &amp", "&unknown; &amp"},
        {"&#xD800; &#0; &#1114112;", "&#xD800; &#0; &#1114112;"},
        {"AT&T", "AT&T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::DecodeEntities(c.in), c.out) << c.in;
}

TEST(HtmlPage, PageTextIsUtf8OrReadAsCodePage936) {
    const std::string zhong = "\xE4\xB8\xAD"; // U+4E2D in UTF-8
    const std::string gbZhong = "\xD6\xD0";   // the same character in GBK
    const TextEncoding utf8 = TextEncoding::Utf8;
    const TextEncoding ansi = TextEncoding::AnsiCodePage;
    struct Case {
        std::string bytes;
        std::string text;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"<p>" + zhong + "</p>", "<p>" + zhong + "</p>", utf8},
        {"\xEF\xBB\xBF<p>" + zhong, "<p>" + zhong, utf8},
        {"\xEF\xBB\xBF<meta charset=gb2312><p>" + zhong, "<meta charset=gb2312><p>" + zhong, utf8},
        {"<p>" + gbZhong + "</p>", "<p>" + zhong + "</p>", ansi},
        {"<meta charset=gb2312><p>" + gbZhong, "<meta charset=gb2312><p>" + zhong, ansi},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">" + gbZhong,
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">" + zhong, ansi},
        {"<meta charset='x-gbk'><p>plain", "<meta charset='x-gbk'><p>plain", ansi},
        {"<meta charset=utf-8><p>" + zhong, "<meta charset=utf-8><p>" + zhong, utf8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlPage::DecodeText(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(HtmlPage::DetectEncoding(c.bytes), c.encoding) << c.bytes;
    }
}

// UTF-16 text of `ascii` (each byte one code unit), little- or big-endian, after its BOM.
std::string Utf16(const std::string& ascii, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        bytes += littleEndian ? c : '\0';
        bytes += littleEndian ? '\0' : c;
    }
    return bytes;
}

TEST(HtmlPage, Utf16TextWithAByteOrderMarkIsReadOrRefusedSayingWhy) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;  // when read
        std::string error; // when refused
    };
    const Case cases[] = {
        {"little-endian", Utf16("<p>a</p>", true), "<p>a</p>", ""},
        {"big-endian", Utf16("<p>a</p>", false), "<p>a</p>", ""},
        {"a character of the basic plane", "\xFF\xFE\x2D\x4E", "\xE4\xB8\xAD", ""},
        {"a surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", ""},
        {"the mark alone", "\xFE\xFF", "", ""},
        {"an odd number of bytes", Utf16("<p>", true) + "x", "",
         "UTF-16 text (byte order mark FF FE) ends in the middle of a character"},
        {"a lone high surrogate", std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), "",
         "UTF-16 text (byte order mark FE FF) holds a broken surrogate pair at byte 2"},
        {"a lone low surrogate", std::string("\xFF\xFE\x41\x00\x00\xDE", 6), "",
         "UTF-16 text (byte order mark FF FE) holds a broken surrogate pair at byte 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = "unchanged";
        EXPECT_EQ(HtmlPage::DecodeText(c.bytes, &error), c.text);
        EXPECT_EQ(error, c.error.empty() ? "unchanged" : c.error);
    }
}

TEST(HtmlPage, WellFormedUtf8) {
    struct Case {
        const char* bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"ascii", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // an encoded surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xD6\xD0", false},         // GBK
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::IsWellFormedUtf8(c.bytes), c.wellFormed) << c.bytes;
}

} // namespace
