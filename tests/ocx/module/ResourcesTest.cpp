// What SONAVEL.OCX carries: its resources, all in the language Chinese (PRC) with English
// texts, and its export table.
#include "ModuleTestSupport.h"

#include "afx/DialogTemplate.h"
#include "afx/PixelImage.h"
#include "afx/String.h"
#include "afx/VersionResource.h"
#include "win32/CodePage.h"
#include "win32/Resource.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// 2052 is 0x0804, the language id as the resource entries store it.
constexpr WORD kChinesePrc = 2052;
constexpr DWORD kSetFont = 0x40, kModalFrame = 0x80, kIconStatic = 0x3, kDefPushButton = 0x1;

class ResourcesTest : public testsupport::ModuleTest {};

TEST_F(ResourcesTest, EveryResourceIsChinesePrcAndNoneIsMissingOrExtra) {
    auto table = Export<platform::ModuleResourcesFn>(SONAVEL_MODULE_RESOURCES_SYMBOL);
    // The table function returns the first entry and stores the number of entries through its
    // argument; the loop below relies on that count, not on an end marker.
    size_t count = 0;
    const platform::ResourceEntry* entries = table(&count);
    std::set<std::string> found;
    for (size_t i = 0; i < count; ++i) {
        const platform::ResourceEntry& e = entries[i];
        EXPECT_EQ(e.language, kChinesePrc) << e.typeId << "/" << e.id;
        // A resource is named by type and id, the type as text where it has a name and as a number
        // otherwise: "5/200" for dialog 200, "TYPELIB/1" for the type library. The set sorts these
        // names, so the order of the table does not matter.
        found.insert((e.typeName ? std::string(e.typeName) : std::to_string(e.typeId)) + "/" +
                     std::to_string(e.id));
    }
    // String blocks 1 (ids 1 and 2) and 13 (id 200), dialogs 1 and 200, the two icon images and
    // their group, the bitmap, the version block and the type library.
    EXPECT_EQ(found, (std::set<std::string>{"6/1", "6/13", "5/1", "5/200", "3/1", "3/2", "14/1",
                                            "2/1", "16/1", "TYPELIB/1"}));
}

TEST_F(ResourcesTest, TheStringTableNamesTheControlThePageAndItsTab) {
    const std::pair<UINT, const char*> strings[] = {
        {1, "Sonavel Control"}, {2, "Sonavel Property Page"}, {200, "General"}};
    for (const auto& s : strings) {
        std::string text;
        EXPECT_TRUE(platform::LoadStringResource(Module(), s.first, &text)) << s.first;
        EXPECT_EQ(text, s.second);
    }
    std::string none;
    // Id 3 belongs to the same block of 16 strings as ids 1 and 2, so the block exists but the
    // slot is empty. Such a slot has to count as missing, not as an empty text.
    EXPECT_FALSE(platform::LoadStringResource(Module(), 3, &none));
}

// The expected values of one dialog control, in dialog units. A control shows either text or a
// resource: image is that resource's id, and 0 where the control has text.
struct ControlSpec {
    DWORD style;
    SHORT x, y, cx, cy;
    LONG id;
    WORD classAtom;
    WORD image;
    const char* text;
};

// Compares a dialog template with its expected values, font included, since both dialogs use the
// same one. A failed ASSERT here leaves this helper only, and the calling test goes on to its next
// dialog.
void ExpectDialog(HMODULE module, WORD id, DWORD style, SHORT x, SHORT y, SHORT cx, SHORT cy,
                  const char* caption, const std::vector<ControlSpec>& controls) {
    SCOPED_TRACE(id);
    platform::DialogTemplate dialog;
    ASSERT_TRUE(platform::LoadDialogTemplate(module, MAKEINTRESOURCEA(id), &dialog));
    EXPECT_EQ(dialog.style, style);
    EXPECT_EQ(dialog.x, x);
    EXPECT_EQ(dialog.y, y);
    EXPECT_EQ(dialog.cx, cx);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_EQ(dialog.caption, caption);
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.fontFace, "MS Sans Serif");
    // The counts must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(dialog.controls.size(), controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(i);
        const platform::DialogControl& c = dialog.controls[i];
        const ControlSpec& want = controls[i];
        EXPECT_EQ(c.style, want.style);
        EXPECT_EQ(c.x, want.x);
        EXPECT_EQ(c.y, want.y);
        EXPECT_EQ(c.cx, want.cx);
        EXPECT_EQ(c.cy, want.cy);
        EXPECT_EQ(c.id, want.id);
        EXPECT_EQ(c.classAtom, want.classAtom);
        EXPECT_EQ(c.textResource, want.image);
        EXPECT_EQ(c.text, want.text);
    }
}

TEST_F(ResourcesTest, TheAboutBoxAndThePropertyPageDialogs) {
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    // The template format names predefined window classes by number: 0x80 is a button, 0x82 a
    // static control.
    constexpr WORD staticClass = 0x82, buttonClass = 0x80;
    ExpectDialog(
        Module(), 1, WS_POPUP | WS_CAPTION | WS_SYSMENU | kModalFrame | kSetFont, 34, 22, 260, 55,
        "About Sonavel Control",
        {{child | kIconStatic, 10, 10, 20, 20, -1, staticClass, 1, ""},
         {child | WS_GROUP, 40, 10, 170, 8, -1, staticClass, 0, "Sonavel Control, Version 1.0"},
         {child | WS_GROUP, 40, 25, 170, 8, -1, staticClass, 0,
          "Copyright (C) 2026 The Sonavel Team"},
         {child | WS_GROUP | WS_TABSTOP | kDefPushButton, 221, 7, 32, 14, IDOK, buttonClass, 0,
          "OK"}});
    // PropertyPageTest sees this same line of text in the property frame: 7, 25 with size 229 by
    // 16 becomes the edges 7, 25, 236 and 41 there.
    ExpectDialog(Module(), 200, WS_CHILD | kSetFont, 0, 0, 250, 62, "",
                 {{child | WS_GROUP, 7, 25, 229, 16, -1, staticClass, 0,
                   "TODO: Place controls to manipulate properties of Sonavel Control on this "
                   "dialog."}});
}

// At most 16 opaque colours (and transparency for icons); several of them really drawn.
void ExpectSixteenColourImage(const platform::PixelImage& image, int width, int height,
                              bool mayBeTransparent) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    // The top byte of a colour is its opacity, so a palette entry counts as opaque when that byte
    // is not 0.
    size_t opaque = std::count_if(image.palette.begin(), image.palette.end(),
                                  [](DWORD c) { return (c >> 24) != 0; });
    EXPECT_LE(opaque, 16u);
    // An icon's palette has exactly one transparent entry beside the opaque ones: with 16 opaque
    // colours it holds 17 entries, and 17 - 1 = 16. The toolbox bitmap has no such entry, so its
    // two counts are equal.
    EXPECT_EQ(opaque, image.palette.size() - (mayBeTransparent ? 1 : 0));
    std::set<DWORD> used;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            used.insert(image.Pixel(x, y));
    // The palette alone does not prove that anything is drawn; four different pixel values rule
    // out a blank or single-coloured image.
    EXPECT_GE(used.size(), 4u);
    EXPECT_EQ(used.count(0) > 0, mayBeTransparent); // icons have a transparent border
}

TEST_F(ResourcesTest, TheIconHasTwoSixteenColourImagesAndTheToolboxImageIsSixteenByFifteen) {
    std::vector<platform::PixelImage> icon;
    ASSERT_TRUE(platform::LoadIconImages(Module(), 1, &icon));
    // The assertion guards the two indexes below, which also fix the order: the 32 by 32 image
    // comes first.
    ASSERT_EQ(icon.size(), 2u);
    ExpectSixteenColourImage(icon[0], 32, 32, true);
    ExpectSixteenColourImage(icon[1], 16, 16, true);
    platform::PixelImage toolbox;
    ASSERT_TRUE(platform::LoadBitmapImage(Module(), 1, &toolbox));
    ExpectSixteenColourImage(toolbox, 16, 15, false);
}

TEST_F(ResourcesTest, TheVersionBlockIs1_0_3_10ForA32BitSelfRegisteringDll) {
    platform::VersionResource version;
    ASSERT_TRUE(platform::LoadVersionResource(Module(), 1, &version));
    const VS_FIXEDFILEINFO& fixed = version.fixed;
    EXPECT_EQ(fixed.dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    // Each half of the version packs two 16-bit numbers: 0x00010000 is 1 and 0, 0x0003000A is 3
    // and 10, together 1.0.3.10.
    EXPECT_EQ(fixed.dwFileVersionLS, 0x0003000Au);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x0003000Au);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u); // a release build
    EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed.dwFileSubtype, 0u);

    ASSERT_EQ(version.tables.size(), 1u);
    // The key is the language and the code page in hex: 0x0409 and 0x04b0, which is 1200. The
    // translation list checked at the end has to name the same pair, since readers use it to find
    // this table.
    EXPECT_EQ(version.tables[0].key, "040904b0");
    const std::pair<const char*, const char*> values[] = {
        {"FileDescription", "Sonavel ActiveX Control Module"},
        {"ProductName", "Sonavel ActiveX Control Module"},
        {"FileVersion", "1, 0, 3, 10"},
        {"ProductVersion", "1, 0, 3, 10"},
        {"InternalName", "Sonavel"},
        {"OriginalFilename", "Sonavel.OCX"},
        {"OLESelfRegister", ""},
        {"Comments", ""},
        {"LegalTrademarks", ""},
        {"PrivateBuild", ""},
        {"SpecialBuild", ""},
    };
    for (const auto& v : values) {
        const std::string* found = version.Find("040904b0", v.first);
        // A null result means that the name is absent. The entries with empty text must therefore
        // exist, which a comparison of text alone would not show.
        ASSERT_NE(found, nullptr) << v.first;
        EXPECT_EQ(*found, v.second) << v.first;
    }
    EXPECT_EQ(version.translations, (std::vector<std::pair<WORD, WORD>>{{0x409, 1200}}));
}

// The defined global symbols of the module's dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::string& path) {
    // Reads the file from disk and does not load the module. If the file cannot be opened the text
    // stays empty, the size check below fails, and the empty set makes the caller's comparison
    // fail.
    std::ifstream file(path, std::ios::binary);
    std::string elf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // The size is tested first because the later checks and the header cast read into the text.
    // The casts below fit the 64-bit layout only, so a file of another class gives an empty set.
    if (elf.size() < sizeof(Elf64_Ehdr) || elf.compare(0, 4, ELFMAG) != 0 ||
        elf[EI_CLASS] != ELFCLASS64)
        return names;
    auto header = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
    auto sections = reinterpret_cast<const Elf64_Shdr*>(elf.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table sh_link is the index of the section that holds its strings, and each
        // st_name is an offset into that section.
        const char* strings = elf.data() + sections[sections[i].sh_link].sh_offset;
        auto symbols = reinterpret_cast<const Elf64_Sym*>(elf.data() + sections[i].sh_offset);
        for (size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
            unsigned char bind = ELF64_ST_BIND(symbols[s].st_info);
            // SHN_UNDEF marks a symbol that the module needs from elsewhere, so it is an import
            // and is left out. Weak and unique symbols count because other modules can bind to
            // them as they do to global ones.
            if (symbols[s].st_shndx != SHN_UNDEF &&
                (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE))
                names.insert(strings + symbols[s].st_name);
        }
    }
    return names;
}

TEST(ModuleExports, OnlyTheFourEntryPointsAndTheResourceTable) {
    // The sets are compared whole, so a helper or C++ symbol that becomes visible by accident
    // fails the test just as a lost entry point does.
    EXPECT_EQ(ExportedSymbols(SONAVEL_MODULE),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer", "SonavelModuleResources"}));
}

} // namespace
