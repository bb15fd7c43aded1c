/*
 * Checks how resources are looked up in a loaded module and read back. The fixture loads the
 * resource module before a test and releases it afterwards; a test finds an entry by type, name
 * and language, and Bytes turns the found handle into a string to compare. Failing lookups are
 * judged by the last error, which tells whether the type, the name, the language or the whole
 * table was not found.
 */
#include "win32/Errors.h"
#include "win32/Handle.h"
#include "win32/Module.h"
#include "win32/Resource.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

namespace {

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = LoadLibraryA(TEST_RESOURCE_MODULE);
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override { FreeLibrary(m_module); }

    std::string Bytes(HRSRC resource) {
        // A fixed text for a null handle makes a failed lookup show up as a plain mismatch in the
        // comparison.
        if (!resource)
            return "<none>";
        auto* data = static_cast<const char*>(LockResource(LoadResource(m_module, resource)));
        // The length comes from the resource, not from a terminator, so zero bytes count:
        // "MSFT-like bytes" has 15 characters, and the cases that expect 16 bytes include the
        // closing zero.
        return std::string(data, SizeofResource(m_module, resource));
    }

    HMODULE m_module = nullptr;
};

TEST_F(ResourceTest, FindsByNumberOrTextAndLanguage) {
    struct Case {
        LPCSTR type;
        LPCSTR name;
        WORD language;
        std::string expected;
    } cases[] = {
        {RT_STRING, MAKEINTRESOURCEA(7), 0, "Record"}, // any language: the first entry
        {RT_STRING, MAKEINTRESOURCEA(7), 1033, "Record"},
        {RT_STRING, MAKEINTRESOURCEA(7), 2052, "\xE5\xBD\x95\xE9\x9F\xB3"},
        {RT_STRING, "#7", 2052, "\xE5\xBD\x95\xE9\x9F\xB3"},
        {"#6", MAKEINTRESOURCEA(7), 1033, "Record"},
        {RT_RCDATA, MAKEINTRESOURCEA(100), 1033, std::string("\x01\x02\x03")}, // neutral
        {"TYPELIB", MAKEINTRESOURCEA(1), 0, std::string("MSFT-like bytes", 16)},
        {"typelib", MAKEINTRESOURCEA(1), 0, std::string("MSFT-like bytes", 16)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bytes(FindResourceExA(m_module, c.type, c.name, c.language)), c.expected)
            << c.expected;
    EXPECT_EQ(Bytes(FindResourceA(m_module, MAKEINTRESOURCEA(7), RT_STRING)), "Record");
}

TEST_F(ResourceTest, MissingResourcesSayWhatIsMissing) {
    struct Case {
        LPCSTR type;
        LPCSTR name;
        WORD language;
        DWORD error;
    } cases[] = {
        {RT_DIALOG, MAKEINTRESOURCEA(7), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"REGISTRY", MAKEINTRESOURCEA(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {RT_STRING, MAKEINTRESOURCEA(8), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_STRING, "RECORD", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_STRING, "#7x", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_STRING, MAKEINTRESOURCEA(7), 1036, ERROR_RESOURCE_LANG_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared first, so an error left by the previous case cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(FindResourceExA(m_module, c.type, c.name, c.language), nullptr) << c.error;
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(ResourceTest, ModulesWithoutATableOfTheirOwnHaveNoResources) {
    // Even when the resource module's symbols are global, the program's search for its own
    // table must not find the module's.
    void* global = dlopen(TEST_RESOURCE_MODULE, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(global, nullptr);
    // Proves that the module's table is visible to a global symbol search; without that the
    // failing lookups below would show nothing.
    ASSERT_NE(dlsym(RTLD_DEFAULT, SONAVEL_MODULE_RESOURCES_SYMBOL), nullptr);
    HMODULE others[] = {nullptr, GetModuleHandleA(nullptr),
                        platform::ModuleFromAddress(reinterpret_cast<const void*>(&FindResourceA))};
    for (HMODULE other : others) {
        SetLastError(0);
        EXPECT_EQ(FindResourceA(other, MAKEINTRESOURCEA(7), RT_STRING), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    }
    dlclose(global);
    EXPECT_EQ(LoadResource(m_module, nullptr), nullptr);
    EXPECT_EQ(SizeofResource(m_module, nullptr), 0u);
}

} // namespace
