/*
 * Tests the resource compiler from both ends. The first group loads strings, dialogs, version
 * data, images and a type library back from the built test module and compares them with the
 * values its description gave. The second group writes small descriptions to a temporary root,
 * runs the compiler as a separate process and checks its exit status and messages. The first group
 * needs the module that its fixture loads; the second needs only the compiler program, and each of
 * its runs reuses the same file names in the root.
 */
#include "TestModuleFixture.h"
#include "afx/DialogTemplate.h"
#include "afx/ModuleState.h"
#include "afx/PixelImage.h"
#include "afx/String.h"
#include "afx/VersionResource.h"
#include "module/resource.h"
#include "win32/Resource.h"
#include "win32/UiService.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

// Resources of the test module as its description (module/module.res.txt) gave them.
class CompiledResourcesTest : public TestModuleFixture {
protected:
    std::string StringOf(UINT id) {
        std::string text;
        return platform::LoadStringResource(m_module, id, &text) ? text : "<none>";
    }
};

TEST_F(CompiledResourcesTest, StringsLoadBackByIdAndLanguageInCodePage936) {
    EXPECT_EQ(StringOf(IDS_CONTROL_NAME), "Framework Test Control");
    EXPECT_EQ(StringOf(IDS_PAGE_NAME), "Framework Test Property Page");
    EXPECT_EQ(StringOf(IDS_GREETING),
              "\xD5\xD2\xB2\xBB\xB5\xBD\xC1\xD9\xCA\xB1WAVE\xCE\xC4\xBC\xFE.");
    EXPECT_EQ(StringOf(IDS_PROMPT), "Say \"hello\"\tplease");
    EXPECT_EQ(StringOf(3), "<none>");    // in a block, but not defined
    EXPECT_EQ(StringOf(4000), "<none>"); // no such block

    // Strings live in blocks of 16 per language: string 17 is in block 2, in 2052 and 1033.
    for (WORD language : {WORD(2052), WORD(1033)}) {
        // A block's number is id / 16 + 1, so string 17 gives 17 / 16 + 1 = 2. The search takes
        // that block number, not the string's id.
        HRSRC block = FindResourceExA(m_module, RT_STRING, MAKEINTRESOURCEA(2), language);
        ASSERT_NE(block, nullptr) << language;
    }
    // StringOf takes no language, so the English text is checked by fetching its block directly
    // and searching the raw bytes. The match also shows that the text is stored as single bytes
    // and not as UTF-16.
    HRSRC english = FindResourceExA(m_module, RT_STRING, MAKEINTRESOURCEA(2), 1033);
    std::string bytes(static_cast<const char*>(LockResource(LoadResource(m_module, english))),
                      SizeofResource(m_module, english));
    EXPECT_NE(bytes.find("English greeting"), std::string::npos);

    // CString::LoadString reads from the module selected as the resource module.
    AFX_MAINTAIN_STATE app(AfxGetAppModuleState());
    // The resource handle is state that outlives this test, so it is kept here and put back at the
    // end; otherwise it would still name the module after TearDown has freed it.
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(m_module);
    CString name;
    EXPECT_TRUE(name.LoadString(IDS_CONTROL_NAME));
    EXPECT_EQ(std::string(name), "Framework Test Control");
    // A failed load returns false and leaves the string's earlier text in place.
    EXPECT_FALSE(name.LoadString(3));
    EXPECT_EQ(std::string(name), "Framework Test Control");
    // Six bytes hold five characters and the terminator, so the name is cut to "Frame" and the
    // returned length, 5, leaves the terminator out.
    char small[6];
    EXPECT_EQ(AfxLoadString(IDS_CONTROL_NAME, small, sizeof small), 5);
    EXPECT_STREQ(small, "Frame");
    AfxSetResourceHandle(previous);
}

TEST_F(CompiledResourcesTest, DialogTemplatesLoadBackWithTheirStylesAndControls) {
    // The template is found and parsed in separate steps here because the raw resource is needed
    // again at the end, to make a damaged copy.
    HRSRC resource = FindResourceExA(m_module, RT_DIALOG, MAKEINTRESOURCEA(IDD_ABOUTBOX), 2052);
    ASSERT_NE(resource, nullptr);
    platform::DialogTemplate about;
    ASSERT_TRUE(platform::ParseDialogTemplate(LockResource(LoadResource(m_module, resource)),
                                              SizeofResource(m_module, resource), &about));
    // DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, and DS_SETFONT from FONT.
    EXPECT_EQ(about.style, 0x80C800C0u);
    EXPECT_EQ(about.x, 34);
    EXPECT_EQ(about.y, 22);
    EXPECT_EQ(about.cx, 260);
    EXPECT_EQ(about.cy, 55);
    EXPECT_EQ(about.caption, "About Framework Test");
    EXPECT_EQ(about.fontFace, "MS Sans Serif");
    EXPECT_EQ(about.pointSize, 8);
    ASSERT_EQ(about.controls.size(), 4u);
    // Standard window classes are stored as atoms: 0x80 is a button, 0x81 an edit field and 0x82 a
    // static control. The icon control refers to its picture through textResource and has no text;
    // for the others textResource is 0 and the text is filled.
    struct Expected {
        DWORD style;
        LONG id;
        WORD atom;
        WORD textResource;
        std::string text;
    } expected[] = {
        {0x50000003, -1, 0x82, IDI_ABOUT, ""}, // WS_CHILD|WS_VISIBLE|SS_ICON
        {0x50020000, -1, 0x82, 0, "Framework Test Control, Version 1.0"}, // |WS_GROUP
        {0x50020000, -1, 0x82, 0, "\xC2\xBC\xD2\xF4 \xB2\xE2\xCA\xD4"},
        {0x50030001, IDOK, 0x80, 0, "OK"}, // |WS_GROUP|WS_TABSTOP|BS_DEFPUSHBUTTON
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(about.controls[i].style, expected[i].style) << i;
        EXPECT_EQ(about.controls[i].id, expected[i].id) << i;
        EXPECT_EQ(about.controls[i].classAtom, expected[i].atom) << i;
        EXPECT_EQ(about.controls[i].textResource, expected[i].textResource) << i;
        EXPECT_EQ(about.controls[i].text, expected[i].text) << i;
    }
    EXPECT_EQ(about.controls[3].x, 221);
    EXPECT_EQ(about.controls[3].cy, 14);

    platform::DialogTemplate page;
    // LoadDialogTemplate finds and parses in one call, unlike the two steps used for the about
    // box.
    ASSERT_TRUE(platform::LoadDialogTemplate(m_module, MAKEINTRESOURCEA(IDD_PROPPAGE), &page));
    EXPECT_EQ(page.style, 0x40000040u); // WS_CHILD | DS_SETFONT, no caption
    EXPECT_EQ(page.caption, "");
    ASSERT_EQ(page.controls.size(), 3u);
    EXPECT_EQ(page.controls[1].style, 0x50010003u); // CONTROL: exactly the style given
    EXPECT_EQ(page.controls[1].classAtom, 0x80);
    EXPECT_EQ(page.controls[2].style, 0x50010080u); // EDITTEXT without WS_BORDER
    EXPECT_EQ(page.controls[2].classAtom, 0x81);

    // A damaged template is refused, not half read.
    std::string bytes(static_cast<const char*>(LockResource(LoadResource(m_module, resource))),
                      SizeofResource(m_module, resource));
    // Dropping a single byte is enough: the parser must check the size it is given up to the very
    // end of the last control.
    EXPECT_FALSE(platform::ParseDialogTemplate(bytes.data(), bytes.size() - 1, &page));
}

TEST_F(CompiledResourcesTest, VersionBlockLoadsBack) {
    ASSERT_NE(FindResourceExA(m_module, RT_VERSION, MAKEINTRESOURCEA(1), 2052), nullptr);
    platform::VersionResource version;
    ASSERT_TRUE(platform::LoadVersionResource(m_module, 1, &version));
    EXPECT_EQ(version.fixed.dwSignature, 0xFEEF04BDu);
    // Each 32-bit half packs two 16-bit numbers, the higher one first: 0x00010000 is 1, 0 and
    // 0x0003000A is 3, 10, which together match the text "1, 0, 3, 10" below.
    EXPECT_EQ(version.fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(version.fixed.dwFileVersionLS, 0x0003000Au);
    EXPECT_EQ(version.fixed.dwProductVersionLS, 0x0003000Au);
    EXPECT_EQ(version.fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(version.fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(version.fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
    ASSERT_NE(version.Find("040904b0", "FileDescription"), nullptr);
    EXPECT_EQ(*version.Find("040904b0", "FileDescription"), "Framework Test Module");
    EXPECT_EQ(*version.Find("040904b0", "FileVersion"), "1, 0, 3, 10");
    // Find tells an empty value from an absent one: this key gives a pointer to an empty string,
    // while "Comments" gives null.
    ASSERT_NE(version.Find("040904b0", "OLESelfRegister"), nullptr);
    EXPECT_EQ(*version.Find("040904b0", "OLESelfRegister"), "");
    EXPECT_EQ(version.Find("040904b0", "Comments"), nullptr);
    ASSERT_EQ(version.translations.size(), 1u);
    // The pair matches the table key 040904b0 used above: 0x0409 is the language and 0x04B0 is
    // 1200, the code page.
    EXPECT_EQ(version.translations[0].first, 0x409);
    EXPECT_EQ(version.translations[0].second, 1200);
}

TEST_F(CompiledResourcesTest, ImagesAndTheTypeLibraryLoadBack) {
    platform::PixelImage toolbox;
    ASSERT_TRUE(platform::LoadBitmapImage(m_module, IDB_TOOLBOX, &toolbox));
    EXPECT_EQ(toolbox.width, 16);
    EXPECT_EQ(toolbox.height, 15);
    EXPECT_EQ(toolbox.palette.size(), 16u);
    // Pixels are 32-bit values with alpha in the top byte, then red, green and blue, so opaque
    // black is 0xFF000000 and not 0.
    EXPECT_EQ(toolbox.Pixel(0, 0), 0xFF000000u); // black frame
    EXPECT_EQ(toolbox.Pixel(8, 7), 0xFFFF0000u); // red centre
    EXPECT_EQ(toolbox.Pixel(2, 2), 0xFFC0C0C0u); // grey ground

    std::vector<platform::PixelImage> icon;
    ASSERT_TRUE(platform::LoadIconImages(m_module, IDI_ABOUT, &icon));
    // The size must be certain before the two elements are indexed; the images come in a fixed
    // order, the 32-pixel one first and the 16-pixel one second.
    ASSERT_EQ(icon.size(), 2u);
    EXPECT_EQ(icon[0].width, 32);
    EXPECT_EQ(icon[1].height, 16);
    // Shifting right by 24 leaves only the alpha, so the test does not depend on what colour a
    // transparent pixel carries.
    EXPECT_EQ(icon[0].Pixel(2, 2) >> 24, 0u); // transparent ground

    // The type is given by name because type libraries have no predefined RT_ constant; the
    // embedded bytes must equal the source file exactly.
    HRSRC typeLib = FindResourceA(m_module, MAKEINTRESOURCEA(1), "TYPELIB");
    ASSERT_NE(typeLib, nullptr);
    std::string embedded(static_cast<const char*>(LockResource(LoadResource(m_module, typeLib))),
                         SizeofResource(m_module, typeLib));
    EXPECT_EQ(embedded, testsupport::ReadFileBytes(FRAMEWORK_TEST_SOURCES "/sample.tlb"));
}

// The compiler itself on small descriptions: what it accepts and how it reports faults.
class ResourceCompilerTest : public testsupport::TempRootTest {
protected:
    // Runs sonavel-rc on `description`; returns its exit status and fills its messages.
    int Compile(const std::string& description, std::string* messages) {
        std::string input = RootPath("test.res.txt");
        testsupport::WriteFileBytes(input, description);
        std::string command = std::string(SONAVEL_RC) + " -o " + RootPath("out.cpp") + " " + input +
                              " 2>" + RootPath("messages");
        int status = std::system(command.c_str());
        *messages = testsupport::ReadFileBytes(RootPath("messages"));
        // std::system gives a wait status that has to be unpacked. A run that did not end by
        // exiting, for example one killed by a signal, yields -1 and so matches neither the
        // expected 0 nor 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ResourceCompilerTest, FaultsAreReportedWithTheirLine) {
    struct Case {
        const char* description;
        const char* message;
    } cases[] = {
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n",
         "test.res.txt:4: error: string 1 is defined twice"},
        {"\n\n1 DIALOG 0, 0, 10\nBEGIN\nEND\n", "test.res.txt:4: error: expected ','"},
        {"1 DIALOG 0,0,10,10\nBEGIN\n  LTEXT \"x\", 1, 0, 0, 5, 5, WS_NOSUCH\nEND\n",
         "test.res.txt:3: error: undefined name 'WS_NOSUCH'"},
        {"STRINGTABLE\nBEGIN\n  1 \"unterminated\nEND\n",
         "test.res.txt:3: error: unterminated string"},
        {"1 ICON \"missing.pix\"\n", "test.res.txt:1: error: file not found: missing.pix"},
        {"STRINGTABLE\nBEGIN\n  1 \"\xC3\x28\"\nEND\n", "test.res.txt:3: error: text is not UTF-8"},
        {"0 RCDATA \"x\"\n", "test.res.txt:1: error: resource ids run from 1 to 65535"},
        {"#include \"nothing.h\"\n", "test.res.txt:1: error: file not found: nothing.h"},
        {"#if 0\nBROKEN\n#else\nSTRINGTABLE BEGIN 1 \"ok\" END\n#endif\n1 MENU \"m\"\n",
         "test.res.txt:6: error: MENU resources are not supported"},
        {"STRINGTABLE\nBEGIN\n", "test.res.txt:3: error: STRINGTABLE without END"},
        {"LANGUAGE 70000\n", "test.res.txt:1: error: a language is a 16-bit LANGID"},
        // A primary language that spills into the sublanguage's bits, or negative parts.
        {"LANGUAGE 1024, 1\n", "test.res.txt:1: error: a language is a primary language of 0"},
        {"LANGUAGE 4, 64\n", "test.res.txt:1: error: a language is a primary language of 0"},
        {"LANGUAGE 4, -1\n", "test.res.txt:1: error: a language is a primary language of 0"},
    };
    for (const Case& c : cases) {
        std::string messages;
        EXPECT_EQ(Compile(c.description, &messages), 1) << c.description;
        // The expected text is searched for within the output, so a case may give only the start
        // of a message, as the LANGUAGE ones do.
        EXPECT_NE(messages.find(c.message), std::string::npos)
            << c.description << "\ngot: " << messages;
    }
    // A failed run leaves no output behind.
    EXPECT_EQ(testsupport::ReadFileBytes(RootPath("out.cpp")), "");
}

TEST_F(ResourceCompilerTest, PixelFileFaults) {
    struct Case {
        const char* pixels;
        const char* message;
    } cases[] = {
        {"size 2 2\npalette\n. #000000\npixels\n..\n.\nend\n",
         "img.pix:6: error: a row has 1 pixels"},
        {"size 2 1\npalette\n. #000000\npixels\n.x\nend\n",
         "img.pix:5: error: key 'x' is not in the palette"},
        {"size 2 2\npalette\n. #000000\npixels\n..\nend\n",
         "img.pix:6: error: the image has 1 rows"},
        {"size 1 1\npalette\n. red\n", "img.pix:3: error: colours are #RRGGBB"},
    };
    for (const Case& c : cases) {
        // The picture is overwritten for each case, while the description that refers to it stays
        // the same.
        testsupport::WriteFileBytes(RootPath("img.pix"), c.pixels);
        std::string messages;
        EXPECT_EQ(Compile("1 BITMAP \"img.pix\"\n", &messages), 1) << c.pixels;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.pixels << "\ngot: " << messages;
    }
}

TEST_F(ResourceCompilerTest, AnEmptyDescriptionGivesAnEmptyTable) {
    std::string messages;
    // A comment and a LANGUAGE statement define no resource, yet the run must succeed and still
    // write a source file, one whose table reports a count of zero.
    ASSERT_EQ(Compile("// nothing yet\nLANGUAGE 2052\n", &messages), 0) << messages;
    std::string source = testsupport::ReadFileBytes(RootPath("out.cpp"));
    EXPECT_NE(source.find("*count = 0;"), std::string::npos) << source;
}

} // namespace
