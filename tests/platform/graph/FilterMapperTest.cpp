#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "com/Registry.h"
#include "com/TaskMem.h"
#include "graph/FilterMapper.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SONAVEL_DEFINE_GUID(CLSID_Parser, 0x3F0C1E40, 0x0B1A, 0x4D7E, 0x8E, 0x21, 0x5A, 0x11, 0x90, 0x2B,
                    0xC4, 0x01);
SONAVEL_DEFINE_GUID(CLSID_Decoder, 0x3F0C1E41, 0x0B1A, 0x4D7E, 0x8E, 0x21, 0x5A, 0x11, 0x90, 0x2B,
                    0xC4, 0x01);
SONAVEL_DEFINE_GUID(CLSID_Renderer, 0x3F0C1E42, 0x0B1A, 0x4D7E, 0x8E, 0x21, 0x5A, 0x11, 0x90, 0x2B,
                    0xC4, 0x01);

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string StringValue(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char data[256] = {};
    DWORD size = sizeof data, type = 0;
    LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? data : "<no value>";
}

DWORD DwordValue(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xDEADu;
    DWORD data = 0, size = sizeof data, type = 0;
    LONG status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD ? data : 0xDEADu;
}

std::string ClassPath(REFCLSID clsid) {
    return "CLSID\\" + platform::GuidToString(clsid);
}

class FilterMapperTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IFilterMapper, reinterpret_cast<void**>(&m_pMapper)),
                  S_OK);
    }
    void TearDown() override {
        m_pMapper->Release();
        TempRootTest::TearDown();
    }
    // A filter with one input pin taking (major, sub) and, when given, an output pin.
    void RegisterWithPins(REFCLSID clsid, const char16_t* name, DWORD merit, REFGUID major,
                          REFGUID sub, BOOL rendered, const GUID* outMajor = nullptr) {
        ASSERT_EQ(m_pMapper->RegisterFilter(clsid, name, merit), S_OK);
        ASSERT_EQ(
            m_pMapper->RegisterPin(clsid, u"In", rendered, FALSE, FALSE, FALSE, GUID_NULL, nullptr),
            S_OK);
        ASSERT_EQ(m_pMapper->RegisterPinType(clsid, u"In", major, sub), S_OK);
        if (outMajor != nullptr) {
            ASSERT_EQ(m_pMapper->RegisterPin(clsid, u"Out", FALSE, TRUE, FALSE, FALSE, GUID_NULL,
                                             nullptr),
                      S_OK);
            ASSERT_EQ(m_pMapper->RegisterPinType(clsid, u"Out", *outMajor, GUID_NULL), S_OK);
        }
    }
    std::vector<std::u16string> Matching(DWORD merit, BOOL input, REFGUID inMajor, REFGUID inSub,
                                         BOOL render, BOOL output, REFGUID outMajor) {
        IEnumRegFilters* pEnum = nullptr;
        EXPECT_EQ(m_pMapper->EnumMatchingFilters(&pEnum, merit, input, inMajor, inSub, render,
                                                 output, outMajor, GUID_NULL),
                  S_OK);
        // Only this suite's filters: the platform's built-in ones match as well.
        std::vector<std::u16string> names;
        REGFILTER* pFound = nullptr;
        while (pEnum->Next(1, &pFound, nullptr) == S_OK) {
            if (pFound->Clsid == CLSID_Parser || pFound->Clsid == CLSID_Decoder ||
                pFound->Clsid == CLSID_Renderer)
                names.push_back(pFound->Name);
            CoTaskMemFree(pFound);
        }
        pEnum->Release();
        return names;
    }

    IFilterMapper* m_pMapper = nullptr;
};

TEST_F(FilterMapperTest, RegistrationLandsInTheDocumentedKeys) {
    ASSERT_EQ(m_pMapper->RegisterFilter(CLSID_Parser, u"Test Parser", MERIT_NORMAL), S_OK);
    ASSERT_EQ(m_pMapper->RegisterPin(CLSID_Parser, u"Input", TRUE, FALSE, TRUE, FALSE,
                                     CLSID_Decoder, u"Sink"),
              S_OK);
    ASSERT_EQ(m_pMapper->RegisterPinType(CLSID_Parser, u"Input", MEDIATYPE_Stream,
                                         MEDIASUBTYPE_MPEG1Audio),
              S_OK);
    const std::string filterPath = "Filter\\" + platform::GuidToString(CLSID_Parser);
    const std::string pinPath = ClassPath(CLSID_Parser) + "\\Pins\\Input";
    EXPECT_EQ(StringValue(filterPath, nullptr), "Test Parser");
    EXPECT_EQ(StringValue(ClassPath(CLSID_Parser), nullptr), "Test Parser");
    EXPECT_EQ(DwordValue(ClassPath(CLSID_Parser), "Merit"), static_cast<DWORD>(MERIT_NORMAL));
    EXPECT_EQ(DwordValue(pinPath, "Direction"), 0u);
    EXPECT_EQ(DwordValue(pinPath, "IsRendered"), 1u);
    EXPECT_EQ(DwordValue(pinPath, "AllowedZero"), 1u);
    EXPECT_EQ(DwordValue(pinPath, "AllowedMany"), 0u);
    EXPECT_EQ(StringValue(pinPath, "ConnectsToFilter"), platform::GuidToString(CLSID_Decoder));
    EXPECT_EQ(StringValue(pinPath, "ConnectsToPin"), "Sink");
    EXPECT_TRUE(KeyExists(pinPath + "\\Types\\" + platform::GuidToString(MEDIATYPE_Stream) + "\\" +
                          platform::GuidToString(MEDIASUBTYPE_MPEG1Audio)));

    EXPECT_EQ(m_pMapper->RegisterPinType(CLSID_Parser, u"Missing", MEDIATYPE_Stream, GUID_NULL),
              kNotFound);
    EXPECT_EQ(m_pMapper->RegisterFilter(CLSID_Parser, nullptr, 0), E_POINTER);
}

TEST_F(FilterMapperTest, UnregisteringRemovesWhatTheMapperWroteAndOnlyThat) {
    EXPECT_EQ(m_pMapper->UnregisterFilter(CLSID_Parser), kNotFound);

    // A class registered as a server keeps its own registration.
    HKEY server = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT,
                            (ClassPath(CLSID_Parser) + "\\InprocServer32").c_str(), &server),
              ERROR_SUCCESS);
    RegCloseKey(server);
    RegisterWithPins(CLSID_Parser, u"Parser", MERIT_NORMAL, MEDIATYPE_Stream, GUID_NULL, FALSE);
    RegisterWithPins(CLSID_Decoder, u"Decoder", MERIT_NORMAL, MEDIATYPE_Audio, GUID_NULL, FALSE);
    EXPECT_EQ(m_pMapper->UnregisterFilter(CLSID_Parser), S_OK);
    EXPECT_EQ(m_pMapper->UnregisterFilter(CLSID_Decoder), S_OK);
    EXPECT_FALSE(KeyExists("Filter\\" + platform::GuidToString(CLSID_Parser)));
    EXPECT_FALSE(KeyExists(ClassPath(CLSID_Parser) + "\\Pins"));
    EXPECT_EQ(DwordValue(ClassPath(CLSID_Parser), "Merit"), 0xDEADu);
    EXPECT_TRUE(KeyExists(ClassPath(CLSID_Parser) + "\\InprocServer32"));
    EXPECT_FALSE(KeyExists(ClassPath(CLSID_Decoder)));
    EXPECT_EQ(m_pMapper->UnregisterFilter(CLSID_Parser), kNotFound);
}

TEST_F(FilterMapperTest, PinsAndInstancesComeAndGo) {
    RegisterWithPins(CLSID_Parser, u"Parser", MERIT_NORMAL, MEDIATYPE_Stream, GUID_NULL, FALSE);
    EXPECT_EQ(m_pMapper->UnregisterPin(CLSID_Parser, u"In"), S_OK);
    EXPECT_FALSE(KeyExists(ClassPath(CLSID_Parser) + "\\Pins\\In"));
    EXPECT_EQ(m_pMapper->UnregisterPin(CLSID_Parser, u"In"), kNotFound);

    CLSID first = GUID_NULL, second = GUID_NULL;
    ASSERT_EQ(m_pMapper->RegisterFilterInstance(CLSID_Parser, u"one", &first), S_OK);
    ASSERT_EQ(m_pMapper->RegisterFilterInstance(CLSID_Parser, u"two", &second), S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(StringValue(ClassPath(CLSID_Parser) + "\\Instance\\" + platform::GuidToString(first),
                          nullptr),
              "one");
    EXPECT_EQ(m_pMapper->UnregisterFilterInstance(first), S_OK);
    EXPECT_EQ(m_pMapper->UnregisterFilterInstance(first), kNotFound);
    EXPECT_EQ(m_pMapper->RegisterFilterInstance(CLSID_Parser, u"x", nullptr), E_POINTER);
}

TEST_F(FilterMapperTest, MatchingFiltersByTypeDirectionAndMerit) {
    RegisterWithPins(CLSID_Parser, u"Parser", MERIT_NORMAL, MEDIATYPE_Stream,
                     MEDIASUBTYPE_MPEG1Audio, FALSE, &MEDIATYPE_Audio);
    RegisterWithPins(CLSID_Decoder, u"Decoder", MERIT_PREFERRED, MEDIATYPE_Audio,
                     MEDIASUBTYPE_MPEG1AudioPayload, FALSE, &MEDIATYPE_Audio);
    RegisterWithPins(CLSID_Renderer, u"Renderer", MERIT_UNLIKELY, MEDIATYPE_Audio, MEDIASUBTYPE_PCM,
                     TRUE);
    using Names = std::vector<std::u16string>;
    struct Case {
        const char* what;
        DWORD merit;
        BOOL input;
        GUID inMajor, inSub;
        BOOL render, output;
        GUID outMajor;
        Names expected;
    };
    const Case cases[] = {
        {"all, by merit",
         0,
         FALSE,
         GUID_NULL,
         GUID_NULL,
         FALSE,
         FALSE,
         GUID_NULL,
         {u"Decoder", u"Parser", u"Renderer"}},
        {"merit threshold",
         MERIT_NORMAL,
         FALSE,
         GUID_NULL,
         GUID_NULL,
         FALSE,
         FALSE,
         GUID_NULL,
         {u"Decoder", u"Parser"}},
        {"stream input",
         0,
         TRUE,
         MEDIATYPE_Stream,
         MEDIASUBTYPE_MPEG1Audio,
         FALSE,
         FALSE,
         GUID_NULL,
         {u"Parser"}},
        {"other stream subtype",
         0,
         TRUE,
         MEDIATYPE_Stream,
         MEDIASUBTYPE_WAVE,
         FALSE,
         FALSE,
         GUID_NULL,
         {}},
        {"audio of any subtype",
         0,
         TRUE,
         MEDIATYPE_Audio,
         GUID_NULL,
         FALSE,
         FALSE,
         GUID_NULL,
         {u"Decoder", u"Renderer"}},
        {"rendered audio",
         0,
         TRUE,
         MEDIATYPE_Audio,
         GUID_NULL,
         TRUE,
         FALSE,
         GUID_NULL,
         {u"Renderer"}},
        {"audio in and out",
         0,
         TRUE,
         MEDIATYPE_Audio,
         GUID_NULL,
         FALSE,
         TRUE,
         MEDIATYPE_Audio,
         {u"Decoder"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Matching(c.merit, c.input, c.inMajor, c.inSub, c.render, c.output, c.outMajor),
                  c.expected)
            << c.what;
    }
}

TEST_F(FilterMapperTest, EnumeratorHandsOutOneBlockPerFilter) {
    // A merit above every built-in filter's, so that the query sees these two alone.
    const DWORD kMerit = MERIT_PREFERRED + 0x1000;
    RegisterWithPins(CLSID_Parser, u"Parser", kMerit, MEDIATYPE_Stream, GUID_NULL, FALSE);
    RegisterWithPins(CLSID_Decoder, u"Decoder", kMerit, MEDIATYPE_Audio, GUID_NULL, FALSE);
    IEnumRegFilters* pEnum = nullptr;
    ASSERT_EQ(m_pMapper->EnumMatchingFilters(&pEnum, kMerit, FALSE, GUID_NULL, GUID_NULL, FALSE,
                                             FALSE, GUID_NULL, GUID_NULL),
              S_OK);
    REGFILTER* found[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(pEnum->Next(2, found, nullptr), E_INVALIDARG);
    EXPECT_EQ(pEnum->Next(3, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    long before = platform::testing::TaskMemOutstanding();
    for (ULONG i = 0; i < fetched; ++i)
        CoTaskMemFree(found[i]);
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before - 2);
    EXPECT_EQ(pEnum->Reset(), S_OK);
    EXPECT_EQ(pEnum->Skip(1), S_OK);
    IEnumRegFilters* pClone = nullptr;
    ASSERT_EQ(pEnum->Clone(&pClone), S_OK);
    EXPECT_EQ(pClone->Next(1, found, nullptr), S_OK);
    EXPECT_EQ(found[0]->Clsid, CLSID_Decoder); // equal merits keep key order: Parser, Decoder
    CoTaskMemFree(found[0]);
    EXPECT_EQ(pClone->Skip(1), S_FALSE);
    pClone->Release();
    pEnum->Release();
}

HRESULT CreateNothing(IUnknown*, REFIID, void** ppv) {
    *ppv = nullptr;
    return E_NOTIMPL;
}

TEST_F(FilterMapperTest, BuiltinFiltersMatchUntilTheRegistryNamesTheSameClass) {
    static const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_AIFF}};
    static const AMOVIESETUP_PIN kPins[] = {
        {const_cast<LPWSTR>(u"In"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kTypes}};
    static const AMOVIESETUP_FILTER kSetup = {&CLSID_Parser, u"Built-in", MERIT_NORMAL + 1, 1,
                                              kPins};
    platform::graph::RegisterBuiltinFilter(&kSetup, CreateNothing);
    EXPECT_EQ(Matching(0, TRUE, MEDIATYPE_Stream, MEDIASUBTYPE_AIFF, FALSE, FALSE, GUID_NULL),
              std::vector<std::u16string>{u"Built-in"});
    EXPECT_TRUE(Matching(0, TRUE, MEDIATYPE_Audio, GUID_NULL, FALSE, FALSE, GUID_NULL).empty());

    // The registry's entry for the class holds over the built-in description.
    RegisterWithPins(CLSID_Parser, u"Registered", MERIT_NORMAL, MEDIATYPE_Audio, GUID_NULL, FALSE);
    EXPECT_TRUE(
        Matching(0, TRUE, MEDIATYPE_Stream, MEDIASUBTYPE_AIFF, FALSE, FALSE, GUID_NULL).empty());
    EXPECT_EQ(Matching(0, TRUE, MEDIATYPE_Audio, GUID_NULL, FALSE, FALSE, GUID_NULL),
              std::vector<std::u16string>{u"Registered"});

    platform::graph::UnregisterBuiltinFilter(CLSID_Parser);
    ASSERT_EQ(m_pMapper->UnregisterFilter(CLSID_Parser), S_OK);
    EXPECT_TRUE(
        Matching(0, TRUE, MEDIATYPE_Stream, MEDIASUBTYPE_AIFF, FALSE, FALSE, GUID_NULL).empty());
}

TEST(FilterMapperClass, RefusesAggregationAndAnswersItsInterfaces) {
    IUnknown* pUnknown = nullptr;
    IFilterMapper* pMapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&pUnknown)),
              S_OK);
    ASSERT_EQ(pUnknown->QueryInterface(IID_IFilterMapper, reinterpret_cast<void**>(&pMapper)),
              S_OK);
    EXPECT_EQ(pMapper->Release(), 1u);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, pUnknown, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper, reinterpret_cast<void**>(&pMapper)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pMapper, nullptr);
    EXPECT_EQ(pUnknown->Release(), 0u);
}

} // namespace
