/*
 * Checks that type libraries load from modules and description files, and that registering them
 * writes registry keys by which they are found again and which unregistering removes. The fixture
 * works on a temporary root with a C:\libs folder; a test writes a description there, registers it
 * under its own path and then asks by id, version and locale. The descriptions share one library
 * id, so registrations within a test meet under the same key and differ only in version and
 * locale. Results are read both through the type library calls and straight from
 * HKEY_CLASSES_ROOT.
 */
#include "com/Registry.h"
#include "com/TypeLib.h"
#include "support/TestRoot.h"
#include "win32/CodePage.h"
#include "win32/Path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

const GUID kModuleLibId = {
    0x6B1E4F20, 0x3C5D, 0x4E7F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x50}};
const GUID kLibId = {0x2C9A7E10, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x60}};

std::u16string Wide(const std::string& utf8) {
    return platform::Utf8ToWide(utf8);
}

// Takes the length from the BSTR itself and reads a null one as empty; the caller still owns the
// string and has to free it.
std::u16string Text(BSTR b) {
    return b ? std::u16string(b, SysStringLen(b)) : std::u16string();
}

// A library with two dispatch interfaces and a class, at a given version and locale.
std::string Description(const char* version, unsigned lcid,
                        const char* helpstring = "A test library") {
    // The uuids are fixed and only version, locale and help string vary. The locale is written in
    // decimal here, while its registry key is hexadecimal: 1033 becomes "409".
    return std::string("library RegLib {\n uuid 2C9A7E10-1111-4222-8333-444455556660;\n version ") +
           version + ";\n lcid " + std::to_string(lcid) + ";\n helpstring \"" + helpstring +
           "\";\n"
           " dispinterface _DReg { uuid 2C9A7E10-1111-4222-8333-444455556661;"
           " method 1 Go() void; }\n"
           " dispinterface _DRegEvents { uuid 2C9A7E10-1111-4222-8333-444455556662; }\n"
           " coclass Reg { uuid 2C9A7E10-1111-4222-8333-444455556663;"
           " default dispinterface _DReg; default source dispinterface _DRegEvents; }\n"
           "}\n";
}

// Reads a string value, or the key's default value when name is null. A missing key and an
// unreadable value give two different texts, so a failed comparison tells which of them it was.
std::string RegString(const std::string& key, const char* name = nullptr) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<no key>";
    char data[512];
    DWORD size = sizeof data, type = 0;
    LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

// Needed beside RegString because a key can exist without a default value; only opening it shows
// whether it is there.
bool RegKeyExists(const std::string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

class TypeLibRegistration : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        platform::MachineRoot(); // makes drive_c
        // mkdir makes one level only, so drive_c has to exist by now.
        ASSERT_EQ(mkdir(RootPath("drive_c/libs").c_str(), 0755), 0);
    }

    // Writes a description file at C:\libs\NAME and returns its Windows path.
    std::u16string WriteLibrary(const std::string& name, const std::string& text) {
        EXPECT_TRUE(testsupport::WriteFileBytes(RootPath("drive_c/libs/" + name), text));
        return Wide("C:\\libs\\" + name);
    }

    // Registers the library of a description file under its own path.
    void Register(const std::u16string& path) {
        // The library is loaded only for the registration and released at once; later lookups have
        // to load it again from the registered path. A failing ASSERT here leaves just this
        // helper, and the calling test runs on.
        ITypeLib* lib = nullptr;
        ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
        ASSERT_EQ(RegisterTypeLib(lib, path.c_str(), nullptr), S_OK);
        lib->Release();
    }

    // Returns an empty string when nothing matches, which lets the tables below write "not found"
    // as an empty path. The path starts as null because SysFreeString is reached after a failed
    // query too, and it accepts null.
    std::u16string RegisteredPath(WORD major, WORD minor, LCID lcid) {
        BSTR path = nullptr;
        HRESULT hr = QueryPathOfRegTypeLib(kLibId, major, minor, lcid, &path);
        std::u16string result = SUCCEEDED(hr) ? Text(path) : u"";
        SysFreeString(path);
        return result;
    }
};

TEST_F(TypeLibRegistration, LoadsTheTypeLibResourceOfAModule) {
    std::u16string module = Wide(TEST_TYPELIB_MODULE);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(module.c_str(), &lib), S_OK);
    BSTR name = nullptr;
    // Index -1 asks about the library itself rather than one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"ModuleLib");
    SysFreeString(name);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(lib->GetTypeInfo(0, &info), S_OK);
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &desc), S_OK);
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_I2);
    info->ReleaseFuncDesc(desc);
    info->Release();
    lib->Release(); // outlives nothing of the module, which is unloaded by now

    // "\N" after the module's path names resource N.
    std::u16string second = module + u"\\2";
    ASSERT_EQ(LoadTypeLib(second.c_str(), &lib), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    // Version 2.1 shows that resource 2 was loaded, since the module's other library is registered
    // as 1.0 further down.
    EXPECT_EQ(attr->wMajorVerNum, 2);
    EXPECT_EQ(attr->wMinorVerNum, 1);
    lib->ReleaseTLibAttr(attr);
    lib->Release();
}

TEST_F(TypeLibRegistration, LoadsFromDrivePathsAndRefusesWhatHoldsNoLibrary) {
    // A module copied onto drive C, named with a drive letter.
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("drive_c/libs/Copy.ocx"),
                                            testsupport::ReadFileBytes(TEST_TYPELIB_MODULE)));
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(u"C:\\libs\\Copy.ocx", &lib), S_OK);
    lib->Release();
    std::u16string text = WriteLibrary("plain.tlb", Description("1.0", 0));
    ASSERT_EQ(LoadTypeLib(text.c_str(), &lib), S_OK);
    lib->Release();

    struct {
        std::u16string path;
        HRESULT result;
    } refused[] = {
        {u"C:\\libs\\missing.tlb", TYPE_E_CANTLOADLIBRARY},
        {u"C:\\libs", TYPE_E_CANTLOADLIBRARY},               // a folder
        {u"C:\\libs\\Copy.ocx\\3", TYPE_E_CANTLOADLIBRARY},  // no such resource
        {u"C:\\libs\\plain.tlb\\1", TYPE_E_CANTLOADLIBRARY}, // a text file has no resources
        {Wide(TEST_TYPELIB_MODULE ".missing"), TYPE_E_CANTLOADLIBRARY},
        {u"", E_INVALIDARG},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(platform::WideToUtf8(c.path));
        // A pointer that is neither null nor valid: the check after the call holds only if the
        // failing call clears it.
        lib = reinterpret_cast<ITypeLib*>(1);
        EXPECT_EQ(LoadTypeLib(c.path.c_str(), &lib), c.result);
        EXPECT_EQ(lib, nullptr);
    }
    // A module whose TYPELIB resource is not a description.
    testing::internal::CaptureStderr();
    // Here a resource is found but its content cannot be read, hence a different error from the
    // paths that hold no library. The reader's message goes to stderr and names the line it
    // stopped at.
    EXPECT_EQ(LoadTypeLib(Wide(TEST_RESOURCE_MODULE).c_str(), &lib), TYPE_E_INVDATAREAD);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("line 1"), std::string::npos);
}

TEST_F(TypeLibRegistration, RegistersFindsWithTheNeutralLocaleAndUnregistersWithoutTrace) {
    // The containers exist on any machine; what registration adds below them must go again.
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "TypeLib", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Interface", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // Taken after the containers are made and before anything is registered; the file must have
    // exactly these bytes again at the end.
    std::string before = testsupport::ReadFileBytes(platform::RegistryFilePath());

    std::u16string path = WriteLibrary("reg.tlb", Description("1.0", 1033));
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    ASSERT_EQ(RegisterTypeLib(lib, path.c_str(), u"C:\\help"), S_OK);
    lib->Release();

    const std::string libKey = "TypeLib\\{2C9A7E10-1111-4222-8333-444455556660}\\1.0";
    EXPECT_EQ(RegString(libKey), "A test library");
    EXPECT_EQ(RegString(libKey + "\\409\\win32"), "C:\\libs\\reg.tlb");
    EXPECT_EQ(RegString(libKey + "\\FLAGS"), "0");
    EXPECT_EQ(RegString(libKey + "\\HELPDIR"), "C:\\help");
    // Each entry joins an interface id and its name with a backslash. The text before it forms the
    // key, the text after it is the expected default value.
    for (const char* iface : {"{2C9A7E10-1111-4222-8333-444455556661}\\_DReg",
                              "{2C9A7E10-1111-4222-8333-444455556662}\\_DRegEvents"}) {
        std::string text = iface;
        std::string iidKey = "Interface\\" + text.substr(0, text.find('\\'));
        EXPECT_EQ(RegString(iidKey), text.substr(text.find('\\') + 1));
        EXPECT_EQ(RegString(iidKey + "\\ProxyStubClsid32"),
                  "{00020420-0000-0000-C000-000000000046}");
        EXPECT_EQ(RegString(iidKey + "\\TypeLib"), "{2C9A7E10-1111-4222-8333-444455556660}");
        EXPECT_EQ(RegString(iidKey + "\\TypeLib", "Version"), "1.0");
    }
    // The class is not an interface.
    EXPECT_FALSE(RegKeyExists("Interface\\{2C9A7E10-1111-4222-8333-444455556663}"));

    // Asked with locale 0 although the library was registered as 1033; the attribute read below
    // shows that the 1033 library came back.
    ASSERT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, &lib), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->lcid, 1033u);
    lib->ReleaseTLibAttr(attr);
    lib->Release();

    ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0, SYS_WIN32), S_OK);
    EXPECT_EQ(testsupport::ReadFileBytes(platform::RegistryFilePath()), before);
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
    // A second removal finds nothing and reports a registry error, while loading the same missing
    // library reports that it is not registered.
    EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

// The rules the table covers: an exact locale matches, a neutral or default request takes whatever
// is registered, and a specific request falls back to its primary language or to neutral. 2057 is
// 0x809, whose low ten bits are 9, so it finds a library registered as 0x9. It does not find 1033
// (0x409), which shares the language but is a specific locale of its own.
TEST_F(TypeLibRegistration, MatchesLocalesAsPublished) {
    struct Case {
        LCID registered;
        LCID requested;
        bool found;
    } cases[] = {
        {1033, 1033, true},
        {1033, 0, true},                   // neutral finds any locale
        {1033, LOCALE_USER_DEFAULT, true}, // so does a request for the default one
        {1033, LOCALE_SYSTEM_DEFAULT, true},
        {1033, 2052, false}, // another language does not
        {1033, 2057, false}, // nor another English
        {0, 1033, true},     // a specific locale falls back to neutral
        {0, 2052, true},
        {0x9, 2057, true}, // ... after its primary language
        {2052, 0x804, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registered << " asked as " << c.requested);
        std::u16string path = WriteLibrary("loc.tlb", Description("1.0", c.registered));
        Register(path);
        EXPECT_EQ(RegisteredPath(1, 0, c.requested), c.found ? path : u"");
        ITypeLib* lib = nullptr;
        EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, c.requested, &lib),
                  c.found ? S_OK : TYPE_E_LIBNOTREGISTERED);
        if (lib)
            lib->Release();
        // Unregistering follows the same matching as loading. When the requested locale matches,
        // this call removes the library and the next one fails; otherwise this one fails and the
        // next removes it. Either way the key is gone before the following case registers its own.
        EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, c.requested, SYS_WIN32),
                  c.found ? S_OK : TYPE_E_REGISTRYACCESS);
        EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, c.registered, SYS_WIN32),
                  c.found ? TYPE_E_REGISTRYACCESS : S_OK);
        EXPECT_FALSE(RegKeyExists("TypeLib\\{2C9A7E10-1111-4222-8333-444455556660}"));
    }
}

TEST_F(TypeLibRegistration, TakesTheHighestMinorVersionOfTheMajorAskedFor) {
    Register(WriteLibrary("v10.tlb", Description("1.0", 0)));
    Register(WriteLibrary("v12.tlb", Description("1.2", 0)));
    Register(WriteLibrary("v20.tlb", Description("2.0", 0)));
    Register(WriteLibrary("va.tlb", Description("1.10", 0))); // keys are hex: 1.a
    EXPECT_TRUE(RegKeyExists("TypeLib\\{2C9A7E10-1111-4222-8333-444455556660}\\1.a"));
    struct {
        WORD major, minor;
        const char16_t* path;
    } cases[] = {
        {1, 0, u"C:\\libs\\va.tlb"},  {1, 3, u"C:\\libs\\va.tlb"},
        {1, 10, u"C:\\libs\\va.tlb"}, {1, 11, u""},
        {2, 0, u"C:\\libs\\v20.tlb"}, {3, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        EXPECT_EQ(RegisteredPath(c.major, c.minor, 0), c.path);
    }
    // Unregistering one version leaves the others. The interface keys name the version that
    // was registered last as theirs, so they go with it.
    ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 10, 0, SYS_WIN32), S_OK);
    EXPECT_EQ(RegisteredPath(1, 0, 0), u"C:\\libs\\v12.tlb");
    EXPECT_FALSE(RegKeyExists("Interface\\{2C9A7E10-1111-4222-8333-444455556661}"));
    ASSERT_EQ(UnRegisterTypeLib(kLibId, 2, 0, 0, SYS_WIN32), S_OK);
    EXPECT_EQ(RegisteredPath(1, 2, 0), u"C:\\libs\\v12.tlb");
}

// Two locales share the version key 1.0. Removing one of them must leave the version and the
// interface keys in place until the last locale goes.
TEST_F(TypeLibRegistration, AVersionStaysWhileAnotherLocaleIsRegistered) {
    Register(WriteLibrary("en.tlb", Description("1.0", 1033)));
    Register(WriteLibrary("zh.tlb", Description("1.0", 2052)));
    ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 1033, SYS_WIN32), S_OK);
    EXPECT_EQ(RegisteredPath(1, 0, 2052), u"C:\\libs\\zh.tlb");
    // The remaining 2052 library does not answer a request for 1033, because two specific locales
    // never stand in for each other.
    EXPECT_EQ(RegisteredPath(1, 0, 1033), u"");
    EXPECT_EQ(RegString("Interface\\{2C9A7E10-1111-4222-8333-444455556661}\\TypeLib", "Version"),
              "1.0");
    // Locale 0 matches the 2052 library that is left. With it the version is empty, so the library
    // and interface keys go as well.
    ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0, SYS_WIN32), S_OK);
    EXPECT_FALSE(RegKeyExists("TypeLib\\{2C9A7E10-1111-4222-8333-444455556660}"));
    EXPECT_FALSE(RegKeyExists("Interface\\{2C9A7E10-1111-4222-8333-444455556661}"));
}

TEST_F(TypeLibRegistration, LoadTypeLibExRegistersWhenAsked) {
    std::u16string path = WriteLibrary("ex.tlb", Description("1.0", 1033, ""));
    ITypeLib* lib = nullptr;
    // REGKIND_NONE only loads, which the empty path below confirms before the same file is
    // registered.
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib), S_OK);
    lib->Release();
    EXPECT_EQ(RegisteredPath(1, 0, 0), u"");
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &lib), S_OK);
    lib->Release();
    EXPECT_EQ(RegisteredPath(1, 0, 0), path);
    // Without a help string the key carries the library's name; the help directory defaults
    // to the file's own.
    const std::string libKey = "TypeLib\\{2C9A7E10-1111-4222-8333-444455556660}\\1.0";
    EXPECT_EQ(RegString(libKey), "RegLib");
    EXPECT_EQ(RegString(libKey + "\\HELPDIR"), "C:\\libs");
}

TEST_F(TypeLibRegistration, AModuleRegisteredByItsPathIsFoundAgain) {
    std::u16string module = Wide(TEST_TYPELIB_MODULE);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(module.c_str(), &lib), S_OK);
    ASSERT_EQ(RegisterTypeLib(lib, module.c_str(), nullptr), S_OK);
    lib->Release();
    // The module is found through the path written above, so the TYPELIB resource is read a second
    // time by way of the registry.
    ASSERT_EQ(LoadRegTypeLib(kModuleLibId, 1, 0, LOCALE_SYSTEM_DEFAULT, &lib), S_OK);
    EXPECT_EQ(lib->GetTypeInfoCount(), 1u);
    lib->Release();
    EXPECT_EQ(UnRegisterTypeLib(kModuleLibId, 1, 0, 0, SYS_WIN32), S_OK);
}

TEST_F(TypeLibRegistration, RegistryFailuresAndMissingArguments) {
    std::u16string path = WriteLibrary("f.tlb", Description("1.0", 0));
    ITypeLib* lib = nullptr;
    // Loaded while the registry is still usable, so the failure further down can come only from
    // the registration.
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    EXPECT_EQ(RegisterTypeLib(lib, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterTypeLib(nullptr, path.c_str(), nullptr), E_INVALIDARG);
    // A directory where the registry file belongs: nothing can be read or written.
    ASSERT_EQ(mkdir(platform::RegistryFilePath().c_str(), 0755), 0);
    // Keeps the expected complaints about the registry out of the test's output; their text is not
    // checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RegisterTypeLib(lib, path.c_str(), nullptr), TYPE_E_REGISTRYACCESS);
    ITypeLib* found = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(found, nullptr);
    lib->Release();
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(QueryPathOfRegTypeLib(kLibId, 1, 0, 0, nullptr), E_INVALIDARG);
}

} // namespace
