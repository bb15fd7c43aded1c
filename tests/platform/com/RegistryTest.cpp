/*
 * These tests drive the registry calls against a real text file under a temporary machine root,
 * and check both what the calls return and which bytes end up on disk. The fixture's small helpers
 * create keys, set values and read them back, and a test can switch to a copy of the root so that
 * its reads come from the file and not from what the process remembers. Later tests damage the
 * file, block its replacement, batch changes, and write from several threads and processes at
 * once. The root is chosen through an environment variable, so a change of it affects the whole
 * process.
 */
#include "com/Registry.h"
#include "win32/Path.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The base fixture supplies the temporary root; this one adds shorthand for the registry calls and
// an optional second root.
class Registry : public testsupport::TempRootTest {
protected:
    // Asked anew at each use, because the path must follow SONAVEL_ROOT when MoveToCopyOfRoot
    // changes it.
    std::string RegistryFile() { return platform::RegistryFilePath(); }

    // A failure is recorded without stopping the test, so the returned handle may then be null.
    // Missing parent keys on the path are made as well, and the caller closes the handle.
    HKEY Create(HKEY parent, const char* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << path;
        return key;
    }

    // The size counts the terminator, as REG_SZ data does: "hello" is passed as 6 bytes.
    LONG SetString(HKEY key, const char* name, const std::string& text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }

    // The four bytes go in as they lie in memory, which is also the form Dword() builds for
    // comparison.
    LONG SetDword(HKEY key, const char* name, DWORD number) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    }

    // The value's type and bytes as RegQueryValueExA returns them; "<error N>" on failure.
    std::string Query(HKEY key, const char* name, DWORD* type = nullptr) {
        // The first call passes no buffer and only learns the size; the second fetches that many
        // bytes. The size includes a string's terminator, so expected texts are built with an
        // explicit length, such as std::string("base", 5).
        DWORD size = 0;
        LONG status = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            return "<error " + std::to_string(status) + ">";
        std::string bytes(size, '\0');
        status = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(bytes.data()),
                                  &size);
        if (status != ERROR_SUCCESS)
            return "<error " + std::to_string(status) + ">";
        // The second call sets the size again, so the result is cut to what was actually returned.
        bytes.resize(size);
        return bytes;
    }

    // Points the test at a second machine root holding a copy of the registry file, so what
    // follows reads the file as another process would.
    void MoveToCopyOfRoot() {
        // The text is read before the variable changes, since RegistryFile() names the copy from
        // then on.
        std::string text = testsupport::ReadFileBytes(RegistryFile());
        m_copy = testsupport::MakeTempDir("copy");
        // From here the registry calls work on the copy. Handles opened before the switch are best
        // closed first, and the tests open new ones after it.
        setenv("SONAVEL_ROOT", m_copy.c_str(), 1);
        ASSERT_TRUE(testsupport::WriteFileBytes(RegistryFile(), text));
    }

    // The base class only knows its own root, so the copy is removed here. A test that made no
    // copy leaves m_copy empty and nothing more is deleted.
    void TearDown() override {
        TempRootTest::TearDown();
        if (!m_copy.empty())
            testsupport::RemoveTree(m_copy);
    }

    // Folder of the second root, or empty while the test has not moved to one.
    std::string m_copy;
};

// Lists the direct subkeys in the order the registry enumerates them. An unexpected status is
// recorded and also ends the loop, so a failing call cannot keep it running forever.
std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // Reset on each pass, because the call replaces the buffer size with the name's length
        // without its terminator.
        DWORD size = sizeof name;
        LONG status = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(status, ERROR_SUCCESS);
        if (status != ERROR_SUCCESS)
            break;
        EXPECT_EQ(size, std::strlen(name));
        names.push_back(name);
    }
    return names;
}

// Gives a number as the four raw bytes that Query() returns for a REG_DWORD.
std::string Dword(DWORD number) {
    return std::string(reinterpret_cast<const char*>(&number), 4);
}

// Writes each value under one root and reads it from a copy, so a value has to survive being
// written as text and parsed again.
TEST_F(Registry, ValuesOfEveryTypeRoundTripThroughTheFile) {
    // Strings gain a missing terminator and end at their first one: "abc" given as 3 bytes returns
    // as 4, and "ab\0cd" given as 6 returns as 3. Other types keep their exact bytes, even a
    // REG_DWORD of two. The empty name is the default value, while a value really named "@" must
    // stay apart from it although the file writes the default as @.
    struct Case {
        const char* name;
        DWORD type;
        std::string data;     // as given to RegSetValueExA
        std::string expected; // as RegQueryValueExA returns it
    } cases[] = {
        {"Plain", REG_SZ, std::string("Apartment", 10), std::string("Apartment", 10)},
        {"Unterminated", REG_SZ, "abc", std::string("abc", 4)},
        {"Empty", REG_SZ, "", std::string(1, '\0')},
        {"Escapes", REG_SZ, std::string("a\"b\\c\nd\re\tf\x01g]", 15),
         std::string("a\"b\\c\nd\re\tf\x01g]", 15)},
        {"Cut at the terminator", REG_SZ, std::string("ab\0cd", 6), std::string("ab\0", 3)},
        {"Chinese", REG_SZ, std::string("\xC2\xBC\xD2\xF4", 5), std::string("\xC2\xBC\xD2\xF4", 5)},
        {"Expand", REG_EXPAND_SZ, std::string("%ROOT%\\bin", 11), std::string("%ROOT%\\bin", 11)},
        {"Count", REG_DWORD, Dword(10), Dword(10)},
        {"Max", REG_DWORD, Dword(0xFFFFFFFFu), Dword(0xFFFFFFFFu)},
        {"Short dword", REG_DWORD, std::string("\x01\x02", 2), std::string("\x01\x02", 2)},
        {"Blob", REG_BINARY, std::string("\x00\xFF\x10", 3), std::string("\x00\xFF\x10", 3)},
        {"Nothing", REG_BINARY, "", ""},
        {"Quad", REG_QWORD, std::string("\x01\0\0\0\0\0\0\x80", 8),
         std::string("\x01\0\0\0\0\0\0\x80", 8)},
        {"", REG_SZ, std::string("default", 8), std::string("default", 8)},
        {"@", REG_SZ, std::string("at", 3), std::string("at", 3)},
        {"\xD2\xF4\"\\", REG_DWORD, Dword(7), Dword(7)},
    };
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sonavel\\Types");
    // The size is passed exactly as the table has it, with no terminator added, or the
    // unterminated and empty cases would not be tested.
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type,
                                 reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << c.name;
    RegCloseKey(key);

    MoveToCopyOfRoot();
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Sonavel\\Types", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    for (const Case& c : cases) {
        // Zero is REG_NONE, which no case uses, so a type that was not filled in would show.
        DWORD type = 0;
        EXPECT_EQ(Query(key, c.name, &type), c.expected) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // The default value answers to a null name as well.
    EXPECT_EQ(Query(key, nullptr), std::string("default", 8));
    RegCloseKey(key);
}

// Pins the file's format: a section per key, backslashes doubled inside quoted data but not in
// section names, the default value as @, and a dword as eight lower-case hex digits, so 10 becomes
// 0000000a.
TEST_F(Registry, FileIsTextAPersonCanRead) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "CLSID\\{0002E005-0000-0000-C000-000000000046}\\"
                                         "InprocServer32");
    EXPECT_EQ(SetString(key, nullptr, "C:\\Sonavel\\SONAVEL.OCX"), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, "Count", 10), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string text = testsupport::ReadFileBytes(RegistryFile());
    // Only the deepest key was asked for, yet the parent made on the way has a section of its own.
    EXPECT_NE(text.find("\n[HKEY_CLASSES_ROOT\\CLSID]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[HKEY_CLASSES_ROOT\\CLSID\\{0002E005-0000-0000-C000-000000000046}\\"
                        "InprocServer32]\n"
                        "@=\"C:\\\\Sonavel\\\\SONAVEL.OCX\"\n"
                        "\"ThreadingModel\"=\"Apartment\"\n"
                        "\"Count\"=dword:0000000a\n"),
              std::string::npos)
        << text;
    struct stat info;
    EXPECT_NE(stat((RegistryFile() + ".new").c_str(), &info), 0) << "no temporary file is left";
}

// The parser has to accept what an editor may leave: both kinds of line ending, blank lines,
// spaces around a line, comments with ; or #, and root names in any case. In a section name %25
// stands for a percent sign, so Sub%25Key is the key Sub%Key.
TEST_F(Registry, HandWrittenFileIsReadAndItsLaterEditsAreSeen) {
    std::string text = "; written by hand\r\n"
                       "\r\n"
                       "[hkey_local_machine\\Software\\Sonavel]   \r\n"
                       "  # a comment\r\n"
                       "@=\"base\"\r\n"
                       "\"Level\"=dword:0000002A  \r\n"
                       "\"Raw\"=hex(0):\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Sonavel\\Sub%25Key]\n"
                       "\"Level\"=dword:00000001\n"
                       "\"level\"=dword:00000002\n";
    // The path is spelled out instead of taken from RegistryFile(), so the file's name and place
    // under the root are tested too.
    ASSERT_TRUE(testsupport::WriteFileBytes(platform::MachineRoot() + "/registry", text));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\SONAVEL", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(Query(key, ""), std::string("base", 5));
    // The file's 2A is hexadecimal, which is 42; upper-case digits are read although the writer
    // uses lower case.
    EXPECT_EQ(Query(key, "LEVEL"), Dword(42));
    // REG_NONE is 0, so the start value of 99 shows that the call really stored the type of
    // hex(0).
    DWORD type = 99;
    EXPECT_EQ(Query(key, "Raw", &type), "");
    EXPECT_EQ(type, static_cast<DWORD>(REG_NONE));
    EXPECT_EQ(SubKeys(key), std::vector<std::string>{"Sub%Key"});
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, "Sub%Key", 0, KEY_READ, &sub), ERROR_SUCCESS);
    EXPECT_EQ(Query(sub, "Level"), Dword(2)) << "a repeated value: the later line wins";
    RegCloseKey(sub);

    // A person rewrites the file in place; the next read sees it.
    ASSERT_TRUE(testsupport::WriteFileBytes(platform::MachineRoot() + "/registry",
                                            "[HKEY_LOCAL_MACHINE\\Software\\Sonavel]\n"
                                            "\"Level\"=dword:00000063\n"));
    // The handle was opened before the edit and still works, because its key is also in the new
    // text. Hexadecimal 63 is 99, and the default value, now absent, gives error 2,
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(Query(key, "Level"), Dword(99));
    EXPECT_EQ(Query(key, ""), "<error 2>");
    RegCloseKey(key);
}

// The second write replaces the data of the first but not its name: the value stays "Name" and
// holds "second".
TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sonavel");
    EXPECT_EQ(SetString(key, "Name", "first"), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, "NAME", "second"), ERROR_SUCCESS);
    RegCloseKey(key);

    // The path differs in case and ends in a backslash, and must still lead to the existing key
    // instead of making another.
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\sonavel\\", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(Query(key, "name"), std::string("second", 7));
    char name[32];
    DWORD nameSize = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Name");
    // A second entry would mean that NAME had been stored beside Name.
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "software", &software), ERROR_SUCCESS);
    // The key, too, keeps the spelling it was created with.
    EXPECT_EQ(SubKeys(software), std::vector<std::string>{"Sonavel"});
    RegCloseKey(software);
}

// Covers the combinations of data and size pointers that callers use to probe for a size, fetch
// data or only test that a value exists.
TEST_F(Registry, QueryFollowsThePublishedBufferRules) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sonavel");
    ASSERT_EQ(SetString(key, "Text", "hello"), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    char buffer[8] = "xxxxxxx";
    // Five bytes would hold the letters of "hello" but not its terminator, so the call must refuse
    // and not return a cut string.
    size = 5;
    EXPECT_EQ(
        RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u) << "the size needed";
    size = 6;
    EXPECT_EQ(
        RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "hello");
    // A buffer without a size is refused, since the call could not know how much it may write.
    // With both left out, the call below still reports whether the value exists and its type.
    EXPECT_EQ(
        RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND)
        << "no default value was set";
    RegCloseKey(key);

    // Starts as a non-null value so that the check below proves a failed open clears the handle.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nothing", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
}

TEST_F(Registry, DefaultValuesThroughTheOlderCalls) {
    // The length argument is 0, yet the whole text is stored: the string's own terminator decides.
    // The missing keys on the path are made by this one call.
    EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Sonavel.Recorder\\CLSID", REG_SZ,
                           "{0002E005-0000-0000-C000-000000000046}", 0),
              ERROR_SUCCESS);
    char value[64];
    LONG size = sizeof value;
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "sonavel.recorder\\clsid", value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, "{0002E005-0000-0000-C000-000000000046}");
    // A braced GUID has 38 characters, and the terminator makes 39.
    EXPECT_EQ(size, 39);

    // A key without a default value reads as an empty string.
    size = sizeof value;
    // This key exists only because it was made on the way to CLSID. The older call succeeds here,
    // where RegQueryValueExA reports ERROR_FILE_NOT_FOUND for a default value that was not set.
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Sonavel.Recorder", value, &size), ERROR_SUCCESS);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(size, 1);
    size = 4;
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Sonavel.Recorder\\CLSID", value, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 39);
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Sonavel.Recorder\\Nothing", value, &size),
              ERROR_FILE_NOT_FOUND);
    // This older call takes only REG_SZ.
    EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "X", REG_DWORD, "1", 0), ERROR_INVALID_PARAMETER);

    // With no subkey, the handle's own key.
    HKEY key = nullptr;
    // The key is opened without naming any access, and the handle must still allow the write that
    // follows.
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Sonavel.Recorder", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueA(key, nullptr, REG_SZ, "Recorder", 0), ERROR_SUCCESS);
    size = sizeof value;
    EXPECT_EQ(RegQueryValueA(key, "", value, &size), ERROR_SUCCESS);
    EXPECT_STREQ(value, "Recorder");
    RegCloseKey(key);
}

// Works from the outside in and then from the inside out: the parent is refused while it has a
// subkey and goes once the subkey is gone.
TEST_F(Registry, DeletingAKeyNeedsItToHaveNoSubkeys) {
    HKEY leaf = Create(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32");
    EXPECT_EQ(SetString(leaf, nullptr, "x.dll"), ERROR_SUCCESS);
    // Kept to show that a refused delete leaves the file's bytes unchanged.
    std::string before = testsupport::ReadFileBytes(RegistryFile());

    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(testsupport::ReadFileBytes(RegistryFile()), before);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{B}"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED) << "a root stays";

    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "clsid\\{a}\\inprocserver32"), ERROR_SUCCESS);
    EXPECT_EQ(SetString(leaf, "Late", "x"), ERROR_KEY_DELETED) << "its open handle is stale";
    // Error 1018 is ERROR_KEY_DELETED, so reads through the stale handle fail in the same way as
    // writes.
    EXPECT_EQ(Query(leaf, nullptr), "<error 1018>");
    RegCloseKey(leaf);
    // The same call as the refused one above; it succeeds now because {A} has no subkeys left.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_SUCCESS);
    HKEY clsid = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &clsid), ERROR_SUCCESS);
    EXPECT_TRUE(SubKeys(clsid).empty());
    RegCloseKey(clsid);
}

// With a name, RegDeleteTree removes that subkey and everything below it. With null it empties the
// key itself of subkeys and values but keeps the key and its handle.
TEST_F(Registry, DeleteTreeAndDeleteValue) {
    HKEY top = Create(HKEY_CURRENT_USER, "Software\\Sonavel");
    // Opened three levels below top, so it shows that deleting A also makes handles further down
    // stale.
    HKEY deep = Create(top, "A\\B\\C");
    EXPECT_EQ(SetString(top, "Keep", "1"), ERROR_SUCCESS);
    EXPECT_EQ(SetString(deep, "Gone", "1"), ERROR_SUCCESS);
    Create(HKEY_CURRENT_USER, "Software\\SonavelOther"); // shares a prefix, not a parent

    EXPECT_EQ(platform::RegDeleteTree(top, "a"), ERROR_SUCCESS);
    EXPECT_TRUE(SubKeys(top).empty());
    EXPECT_EQ(Query(deep, "Gone"), "<error 1018>");
    EXPECT_EQ(Query(top, "Keep"), std::string("1", 2));
    EXPECT_EQ(platform::RegDeleteTree(top, "A"), ERROR_FILE_NOT_FOUND);

    Create(top, "Again");
    // Takes the value "Keep" as well as the subkey "Again", unlike the named form above, which
    // left the values of top alone.
    EXPECT_EQ(platform::RegDeleteTree(top, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(SubKeys(top).empty());
    EXPECT_EQ(Query(top, "Keep"), "<error 2>");
    EXPECT_EQ(SetString(top, "Still", "open"), ERROR_SUCCESS) << "the key itself remains";

    EXPECT_EQ(RegDeleteValueA(top, "STILL"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(top, "Still"), ERROR_FILE_NOT_FOUND);
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software", &software), ERROR_SUCCESS);
    // A delete that compared only the start of the path would have taken SonavelOther too.
    EXPECT_EQ(SubKeys(software), (std::vector<std::string>{"Sonavel", "SonavelOther"}));
    for (HKEY key : {software, top, deep})
        RegCloseKey(key);
}

// Keys and values are ordered differently: subkeys by name without regard to case, values by when
// they were set.
TEST_F(Registry, EnumerationOrdersAndBoundsItsResults) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Enum");
    // "gamma\\deep" makes two keys, but only gamma is a direct child and may be listed.
    for (const char* name : {"beta", "Alpha", "gamma\\deep", "Delta"})
        RegCloseKey(Create(key, name));
    for (const char* name : {"z", "a", "m"})
        EXPECT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
    // Plain byte order would put Delta before beta.
    EXPECT_EQ(SubKeys(key), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));

    char name[8];
    DWORD size = 5; // "Alpha" needs six with its terminator
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyA(key, 3, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "gamma");
    EXPECT_EQ(RegEnumKeyA(key, 4, name, sizeof name), ERROR_NO_MORE_ITEMS);

    std::string order;
    for (DWORD i = 0;; ++i) {
        // Both sizes are set on each pass because the call overwrites them.
        size = sizeof name;
        DWORD type = 0;
        BYTE data[4];
        // Smaller than a dword on purpose: even with ERROR_MORE_DATA the name, the type and the
        // size needed have to be filled in.
        DWORD dataSize = 2;
        LONG status = RegEnumValueA(key, i, name, &size, nullptr, &type, data, &dataSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(status, ERROR_MORE_DATA) << "two bytes cannot hold a dword";
        EXPECT_EQ(dataSize, 4u);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        order += name;
    }
    EXPECT_EQ(order, "zam") << "values stay in the order they were set";
    RegCloseKey(key);
}

// Rights belong to each handle, not to the key: two handles to the same key are opened with
// different masks and checked against each other.
TEST_F(Registry, AccessMasksAndHandlesAreEnforced) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Sonavel\\Existing"));
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Sonavel", 0, KEY_READ, &readOnly),
              ERROR_SUCCESS);
    EXPECT_EQ(SetString(readOnly, "x", "y"), ERROR_ACCESS_DENIED);
    // The value does not exist either, but the missing right is reported first, so the caller does
    // not get ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegDeleteValueA(readOnly, "x"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    DWORD disposition = 0;
    // Making a new key needs write access on the parent handle, and the refusal leaves the result
    // null.
    EXPECT_EQ(RegCreateKeyExA(readOnly, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                              &disposition),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(RegCreateKeyExA(readOnly, "existing", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                              &disposition),
              ERROR_SUCCESS)
        << "opening an existing key needs nothing of its parent";
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(sub);

    HKEY writeOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Sonavel", 0, KEY_WRITE, &writeOnly),
              ERROR_SUCCESS);
    EXPECT_EQ(SetString(writeOnly, "x", "y"), ERROR_SUCCESS);
    // Error 5 is ERROR_ACCESS_DENIED: KEY_WRITE does not include reading, not even of the value
    // just set.
    EXPECT_EQ(Query(writeOnly, "x"), "<error 5>");
    char name[16];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(writeOnly, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    // The new handle's access is separate from its parent's, so a write-only parent can give a
    // readable child.
    EXPECT_EQ(
        RegCreateKeyExA(writeOnly, "New", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(sub);

    EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
    // Error 6 is ERROR_INVALID_HANDLE; a closed handle is noticed, not followed.
    EXPECT_EQ(Query(readOnly, "x"), "<error 6>");
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS) << "roots are never closed";
    RegCloseKey(writeOnly);
}

// A leading or doubled backslash leaves an empty name in the path. A single trailing one is
// accepted, as the test of name spelling shows.
TEST_F(Registry, MalformedPathsAreRefused) {
    const char* paths[] = {"\\Software", "Software\\\\Sonavel", "\\"};
    for (const char* path : paths) {
        // Non-null at first, so the check after the call shows that it was cleared.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_BAD_PATHNAME)
            << path;
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
    }
    struct stat info;
    EXPECT_NE(stat(RegistryFile().c_str(), &info), 0) << "nothing was written";
}

// Covers faults in strings, numbers, names and section lines. A damaged file blocks reads and
// writes alike until a person corrects it.
TEST_F(Registry, DamagedFileIsReportedByLineAndNeverOverwritten) {
    struct Case {
        std::string badLine;
        int line;
    } cases[] = {
        {"\"Name\"=\"unterminated", 4},
        {"\"Name\"=\"bad \\q escape\"", 4},
        {"\"Name\"=dword:123", 4},
        {"\"Name\"=hex:0,1", 4},
        {"\"Name\" \"no equals\"", 4},
        {"Name=\"unquoted name\"", 4},
        {"\"Name\"=\"x\" trailing", 4},
        {"[HKEY_SOMEWHERE\\Key]", 4},
        {"[HKEY_CLASSES_ROOT\\A\\\\B]", 4},
        {"[HKEY_CLASSES_ROOT\\A", 4},
        {"\"Name\"=word:1", 4},
    };
    for (const Case& c : cases) {
        std::string text = "; header\n[HKEY_CLASSES_ROOT\\Good]\n@=\"ok\"\n" + c.badLine + "\n";
        ASSERT_TRUE(testsupport::WriteFileBytes(platform::MachineRoot() + "/registry", text));
        ::testing::internal::CaptureStderr();
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Good", 0, KEY_READ, &key),
                  ERROR_REGISTRY_CORRUPT)
            << c.badLine;
        // The write has to fail too: saving from a partly read file would lose what could not be
        // understood.
        EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Other", REG_SZ, "new", 0),
                  ERROR_REGISTRY_CORRUPT);
        std::string reported = ::testing::internal::GetCapturedStderr();
        // The report has the form path:line: and so leads straight to the fault.
        std::string where = RegistryFile() + ":" + std::to_string(c.line) + ":";
        EXPECT_NE(reported.find(where), std::string::npos) << c.badLine << "\n" << reported;
        // Two calls failed on the same text, so equal first and last positions mean that the
        // second stayed silent.
        EXPECT_EQ(reported.find(where), reported.rfind(where)) << "reported once";
        EXPECT_EQ(testsupport::ReadFileBytes(RegistryFile()), text) << "left as it was";
    }

    // Once mended, the registry works again.
    ASSERT_TRUE(testsupport::WriteFileBytes(RegistryFile(), "[HKEY_CLASSES_ROOT\\Good]\n"));
    EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Good", REG_SZ, "mended", 0), ERROR_SUCCESS);
}

// Blocks the replacement in two ways and checks each time that the old file stays whole and the
// handle remains usable.
TEST_F(Registry, FailedWriteLeavesTheFileAsItWas) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sonavel");
    ASSERT_EQ(SetString(key, "Before", "1"), ERROR_SUCCESS);
    std::string before = testsupport::ReadFileBytes(RegistryFile());

    // No room for the new file.
    signal(SIGXFSZ, SIG_IGN);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with an error instead. Only the soft limit is lowered, because an
    // unprivileged process could not raise the hard one again.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Leaves 16 bytes beyond the present file, far too little for a value of 4096 characters.
    small.rlim_cur = before.size() + 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    LONG status = SetString(key, "Large", std::string(4096, 'x'));
    // Restored before any check, since the limit covers every file this process writes.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(status, ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(testsupport::ReadFileBytes(RegistryFile()), before);
    // The change must also be gone from memory, or this process would see a value that the file
    // lacks.
    EXPECT_EQ(Query(key, "Large"), "<error 2>");

    // A folder where the new file would go.
    ASSERT_EQ(mkdir((RegistryFile() + ".new").c_str(), 0755), 0);
    // A folder can neither be opened for writing nor be replaced by renaming a file onto it.
    EXPECT_EQ(SetString(key, "Other", "1"), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(testsupport::ReadFileBytes(RegistryFile()), before);
    ASSERT_EQ(rmdir((RegistryFile() + ".new").c_str()), 0);
    // The same call succeeds once the folder is gone, so the earlier failure left nothing behind.
    EXPECT_EQ(SetString(key, "Other", "1"), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A registry file kept elsewhere behind a link: writes go to the file the link leads to, which
// keeps its permissions, and the link stays a link.
TEST_F(Registry, WritesFollowALinkedFileAndKeepItsPermissions) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sonavel");
    ASSERT_EQ(SetString(key, "Before", "1"), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string elsewhere = testsupport::MakeTempDir("kept");
    const std::string target = elsewhere + "/registry.txt";
    // rename works only within one file system, so both temporary folders have to be on the same
    // one.
    ASSERT_EQ(rename(RegistryFile().c_str(), target.c_str()), 0);
    // Narrower than the usual mode of a new file, so a replacement made with default permissions
    // would be noticed.
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), RegistryFile().c_str()), 0);

    key = Create(HKEY_CURRENT_USER, "Software\\Sonavel");
    EXPECT_EQ(Query(key, "Before"), std::string("1\0", 2));
    ASSERT_EQ(SetString(key, "After", "2"), ERROR_SUCCESS);
    RegCloseKey(key);

    // lstat looks at the link itself, while stat further down follows it to the file.
    struct stat link {};
    ASSERT_EQ(lstat(RegistryFile().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    struct stat kept {};
    ASSERT_EQ(stat(target.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u);
    EXPECT_NE(testsupport::ReadFileBytes(target).find("After"), std::string::npos);
    // The new file is made beside the target, so that is where a leftover would be.
    EXPECT_EQ(access((target + ".new").c_str(), F_OK), -1);
    unlink(RegistryFile().c_str());
    // This folder is not one that TearDown removes.
    testsupport::RemoveTree(elsewhere);
}

// Inside a batch, changes show at once to this process but reach the file only with the outermost
// Commit.
TEST_F(Registry, ABatchIsSeenAtOnceInTheProcessAndWrittenWhenItEnds) {
    // Each holds one digit and its terminator, as Query() returns them.
    const std::string two("2", 2), three("3", 2), four("4", 2);
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sonavel");
    ASSERT_EQ(SetString(key, "Before", "1"), ERROR_SUCCESS);
    const std::string before = testsupport::ReadFileBytes(RegistryFile());
    {
        // The nested batch stands for a callee with a batch of its own: its Commit reports success
        // but must not write while the outer batch is open.
        platform::RegistryBatch batch;
        {
            platform::RegistryBatch inner;
            EXPECT_EQ(SetString(key, "Inner", "2"), ERROR_SUCCESS);
            EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
        }
        HKEY sub = Create(key, "Sub");
        EXPECT_EQ(SetString(sub, "Deep", "3"), ERROR_SUCCESS);
        RegCloseKey(sub);
        EXPECT_EQ(Query(key, "Inner"), two);
        EXPECT_EQ(testsupport::ReadFileBytes(RegistryFile()), before) << "written at the end";
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
        // Committing again after a success is allowed and succeeds.
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    const std::string written = testsupport::ReadFileBytes(RegistryFile());
    EXPECT_NE(written, before);

    // A batch whose file cannot be replaced leaves it as it was, here and for other processes.
    ASSERT_EQ(mkdir((RegistryFile() + ".new").c_str(), 0755), 0);
    {
        // A failed Commit undoes only this batch: "Lost" can be read before it and is gone after
        // it, while "Inner" from the earlier batch stays.
        platform::RegistryBatch batch;
        EXPECT_EQ(SetString(key, "Lost", "4"), ERROR_SUCCESS);
        EXPECT_EQ(Query(key, "Lost"), four);
        EXPECT_EQ(batch.Commit(), ERROR_REGISTRY_IO_FAILED);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(RegistryFile()), written);
    EXPECT_EQ(Query(key, "Lost"), "<error 2>");
    EXPECT_EQ(Query(key, "Inner"), two);
    ASSERT_EQ(rmdir((RegistryFile() + ".new").c_str()), 0);
    RegCloseKey(key);

    // Reads the file afresh, to show that what the first batch wrote is complete, down to the
    // subkey.
    MoveToCopyOfRoot();
    HKEY copy = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Sonavel\\Sub", &copy), ERROR_SUCCESS);
    EXPECT_EQ(Query(copy, "Deep"), three);
    RegCloseKey(copy);
}

// Each call reads, changes and rewrites the same file, so two that overlapped without a lock could
// lose a key.
TEST_F(Registry, ThreadsWritingAtOnceAllLand) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i) {
                std::string path =
                    "Software\\Threads\\T" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_EQ(RegSetValueA(HKEY_CURRENT_USER, path.c_str(), REG_SZ, "v", 0),
                          ERROR_SUCCESS);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Threads", &key), ERROR_SUCCESS);
    // Four threads with 20 keys each.
    EXPECT_EQ(SubKeys(key).size(), 80u);
    RegCloseKey(key);
}

// Run only as a child of the test below: writes 50 keys under its own name.
TEST(RegistryChild, DISABLED_WritesItsKeys) {
    // The settings come through the environment because the child is a fresh run of this program.
    // The DISABLED_ prefix keeps it out of ordinary runs.
    const char* root = std::getenv("REGISTRY_CHILD_ROOT");
    const char* tag = std::getenv("REGISTRY_CHILD_TAG");
    ASSERT_TRUE(root && tag);
    // Must come before the first registry call, or the child would work on another root.
    setenv("SONAVEL_ROOT", root, 1);
    // Started at the parent's "go"; a parent that never gives it fails the child in bounded time.
    std::string go = std::string(root) + "/go";
    // 50000 waits of 200 microseconds make up the 10 seconds.
    for (int waited = 0; access(go.c_str(), F_OK) != 0; ++waited) {
        ASSERT_LT(waited, 50000) << "no go from the parent within 10 s";
        usleep(200);
    }
    for (int i = 0; i < 50; ++i) {
        std::string path = std::string("Software\\Race\\") + tag + "_" + std::to_string(i);
        ASSERT_EQ(RegSetValueA(HKEY_CURRENT_USER, path.c_str(), REG_SZ, tag, 0), ERROR_SUCCESS);
    }
}

// Two children write 50 keys each into one file while the parent keeps a handle opened before they
// start.
TEST_F(Registry, TwoProcessesWritingAtOnceBothLand) {
    // The parent has read the registry before, so it must notice the children's changes.
    HKEY race = Create(HKEY_CURRENT_USER, "Software\\Race");
    EXPECT_TRUE(SubKeys(race).empty());

    // The program starts itself again through its own path. readlink adds no terminator, so one
    // byte is kept free and the end is marked by hand.
    char program[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(length, 0);
    program[length] = '\0';
    std::vector<pid_t> children;
    for (const char* tag : {"first", "second"}) {
        // After the fork the child runs the program anew, so it starts with no registry state from
        // the parent and has to rely on the file alone.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("REGISTRY_CHILD_ROOT", Root().c_str(), 1);
            setenv("REGISTRY_CHILD_TAG", tag, 1);
            // Keeps the child's test report out of the parent's output; its stderr still shows.
            freopen("/dev/null", "w", stdout);
            execl(program, program, "--gtest_also_run_disabled_tests",
                  "--gtest_filter=RegistryChild.DISABLED_WritesItsKeys", nullptr);
            // Reached only if execl fails. _exit leaves without running the parent's exit handlers
            // in the child, and 127 makes the status check below fail.
            _exit(127);
        }
        children.push_back(pid);
    }
    // Written only after both children exist, so that their writes overlap instead of running one
    // after the other.
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("go"), ""));
    // Both must have ended before the count, or keys still on their way would look lost.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // Uses the old handle, which listed nothing before the children ran; a parent trusting what it
    // had read then would still find no keys.
    std::vector<std::string> names = SubKeys(race);
    EXPECT_EQ(names.size(), 100u);
    for (const char* tag : {"first", "second"}) {
        for (int i = 0; i < 50; ++i) {
            std::string name = std::string(tag) + "_" + std::to_string(i);
            char value[16];
            LONG size = sizeof value;
            // The count alone could hide a key with the wrong data, so each one is read and
            // compared with its writer's tag.
            EXPECT_EQ(RegQueryValueA(race, name.c_str(), value, &size), ERROR_SUCCESS) << name;
            EXPECT_STREQ(value, tag);
        }
    }
    RegCloseKey(race);
}

} // namespace
