/*
 * Checks filter registration at two levels. ApplySetupToMapper is run against a mapper that logs
 * its calls and can be told to fail, which pins down their order, arguments and stopping point.
 * The filter's IAMovieSetup is then run in a temporary root, where the resulting registry keys and
 * the COM initialization count are examined. Both use the same setup description of two pins and
 * three media types, so a full registration takes seven mapper calls.
 */
#include "TestFilter.h"
#include "com/ComInit.h"
#include "com/Registry.h"
#include "graph/FilterMapper.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace memsourcetest;
using Log = std::vector<std::string>;

// The answer for something that is not registered; the registration code reads it as success.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The pin names are writable arrays because AMOVIESETUP_PIN takes a non-const string pointer.
WCHAR g_outputName[] = u"Output";
WCHAR g_auxName[] = u"Aux";
const AMOVIESETUP_MEDIATYPE g_outputTypes[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio},
};
const AMOVIESETUP_MEDIATYPE g_auxTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// The four flags are rendered, output, zero and many, and the two pins have them exactly opposite.
// One pin gives GUID_NULL as the filter it connects to and the other a null pointer; both must
// reach the mapper as GUID_NULL.
const AMOVIESETUP_PIN g_pins[] = {
    {g_outputName, FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 2, g_outputTypes},
    {g_auxName, TRUE, FALSE, TRUE, TRUE, nullptr, u"Sink", 1, g_auxTypes},
};
const AMOVIESETUP_FILTER g_setup = {&CLSID_TestFilter, u"Test Source", MERIT_UNLIKELY, 2, g_pins};

std::string Guid(REFGUID guid) {
    return platform::GuidToString(guid);
}

// An open that fails for whatever reason counts as a missing key.
bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A mapper that logs its calls and fails the n-th call of a kind when told to.
class CRecordingMapper : public IFilterMapper {
public:
    virtual ~CRecordingMapper() = default;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is constant because the mapper lives on the test's stack and is not destroyed
    // through Release.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP RegisterFilter(CLSID, LPCWSTR Name, DWORD merit) override {
        return Answer("RegisterFilter(" + Text(Name) + "," + std::to_string(merit) + ")");
    }
    STDMETHODIMP RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterPin(CLSID, LPCWSTR Name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                             CLSID connectsTo, LPCWSTR connectsToPin) override {
        // The flags are logged as digits in the order rendered, output, zero, many, so "0100" is
        // an output pin with no other flag set.
        return Answer("RegisterPin(" + Text(Name) + "," + std::to_string(rendered) +
                      std::to_string(output) + std::to_string(zero) + std::to_string(many) + "," +
                      (connectsTo == GUID_NULL ? "null" : Guid(connectsTo)) + "," +
                      Text(connectsToPin) + ")");
    }
    // Only the types in the setup tables are told apart: a major type other than stream reads
    // "audio", and a subtype other than WAVE and PCM reads "mpeg". New types in the tables need
    // new names here.
    STDMETHODIMP RegisterPinType(CLSID, LPCWSTR Name, CLSID major, CLSID sub) override {
        return Answer("RegisterPinType(" + Text(Name) + "," +
                      (major == MEDIATYPE_Stream ? "stream" : "audio") + "," +
                      (sub == MEDIASUBTYPE_WAVE  ? "wave"
                       : sub == MEDIASUBTYPE_PCM ? "pcm"
                                                 : "mpeg") +
                      ")");
    }
    STDMETHODIMP UnregisterFilter(CLSID clsid) override {
        // A question mark marks a call for the wrong class, so it fails the comparison with the
        // expected log.
        return Answer(std::string("UnregisterFilter") + (clsid == CLSID_TestFilter ? "" : "?"));
    }
    STDMETHODIMP UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterPin(CLSID, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL,
                                     CLSID, CLSID) override {
        return E_NOTIMPL;
    }

    Log log;
    // A call whose log entry starts with the key gets the answer.
    std::map<std::string, HRESULT> answers;

private:
    // A null string becomes empty, as for the Output pin's missing peer name. Each character is
    // cut to one byte, which is enough for the ASCII names used here.
    static std::string Text(LPCWSTR text) {
        std::string narrow;
        for (; text != nullptr && *text != 0; ++text)
            narrow.push_back(static_cast<char>(*text));
        return narrow;
    }
    // The call is logged before its answer is looked up, so a failing call is counted too. Keys
    // are matched from the start of the entry: "RegisterFilter" does not match "UnregisterFilter",
    // but a bare "RegisterPin" would also match "RegisterPinType", hence keys such as
    // "RegisterPin(Aux".
    HRESULT Answer(const std::string& entry) {
        log.push_back(entry);
        for (const auto& answer : answers) {
            if (entry.compare(0, answer.first.size(), answer.first) == 0)
                return answer.second;
        }
        return S_OK;
    }
};

TEST(ApplySetupToMapper, RegistersFilterPinsAndTypesInOrderAfterUnregistering) {
    CRecordingMapper mapper;
    // A first registration finds nothing to remove, and that must not stop the rest.
    mapper.answers = {{"UnregisterFilter", kNotFound}};
    EXPECT_EQ(ApplySetupToMapper(&g_setup, &mapper, TRUE), S_OK);
    // 4194304 is MERIT_UNLIKELY in decimal. Each pin is followed by its own types before the next
    // pin begins.
    EXPECT_EQ(mapper.log,
              (Log{"UnregisterFilter", "RegisterFilter(Test Source,4194304)",
                   "RegisterPin(Output,0100,null,)", "RegisterPinType(Output,stream,wave)",
                   "RegisterPinType(Output,stream,mpeg)", "RegisterPin(Aux,1011,null,Sink)",
                   "RegisterPinType(Aux,audio,pcm)"}));
}

TEST(ApplySetupToMapper, StopsAtTheFirstFailure) {
    struct Case {
        const char* failing;
        HRESULT failure, expected;
        size_t calls;
    };
    // The number of calls includes the failing one. For "RegisterPin(Aux" that is unregister,
    // filter, Output pin, its two types and the Aux pin: 6. In the last row the seventh call
    // answers not found, which is turned into S_OK even though it did not come from unregistering.
    const Case cases[] = {
        {"RegisterFilter", E_ACCESSDENIED, E_ACCESSDENIED, 2},
        {"RegisterPin(Aux", E_OUTOFMEMORY, E_OUTOFMEMORY, 6},
        {"RegisterPinType(Output,stream,wave", E_FAIL, E_FAIL, 4},
        {"RegisterPinType(Aux", kNotFound, S_OK, 7},
    };
    for (const Case& c : cases) {
        CRecordingMapper mapper;
        mapper.answers = {{c.failing, c.failure}};
        EXPECT_EQ(ApplySetupToMapper(&g_setup, &mapper, TRUE), c.expected) << c.failing;
        EXPECT_EQ(mapper.log.size(), c.calls) << c.failing;
    }
}

TEST(ApplySetupToMapper, UnregisteringOnlyUnregisters) {
    CRecordingMapper mapper;
    // Without a description the mapper is not touched, and S_FALSE tells this apart from work
    // done.
    EXPECT_EQ(ApplySetupToMapper(nullptr, &mapper, TRUE), S_FALSE);
    EXPECT_TRUE(mapper.log.empty());
    mapper.answers = {{"UnregisterFilter", kNotFound}};
    EXPECT_EQ(ApplySetupToMapper(&g_setup, &mapper, FALSE), S_OK);
    mapper.answers = {{"UnregisterFilter", E_ACCESSDENIED}};
    EXPECT_EQ(ApplySetupToMapper(&g_setup, &mapper, FALSE), E_ACCESSDENIED);
    // One entry for each of the two calls with FALSE; nothing is registered afterwards, and only a
    // failure other than not found is passed on.
    EXPECT_EQ(mapper.log, (Log{"UnregisterFilter", "UnregisterFilter"}));
}

// Puts a filter inside a temporary root. The root is set up before the filter and torn down after
// it, and the setup interface is released first because it holds a reference that would keep the
// filter's last release from returning 0.
class FilterRegistrationTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_pFilter = new CTestFilter;
        m_pBase = m_pFilter->NewReference();
        ASSERT_EQ(m_pBase->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&m_pSetup)),
                  S_OK);
    }
    void TearDown() override {
        m_pSetup->Release();
        EXPECT_EQ(m_pBase->Release(), 0u);
        TempRootTest::TearDown();
    }

    CTestFilter* m_pFilter = nullptr;
    IBaseFilter* m_pBase = nullptr;
    IAMovieSetup* m_pSetup = nullptr;
};

TEST_F(FilterRegistrationTest, RegisterAndUnregisterThroughTheFilterMapper) {
    m_pFilter->SetSetup(&g_setup);
    const std::string filterKey = "Filter\\" + Guid(CLSID_TestFilter);
    const std::string pinsKey = "CLSID\\" + Guid(CLSID_TestFilter) + "\\Pins";
    EXPECT_EQ(m_pSetup->Unregister(), S_OK); // never registered: not found reads as success
    ASSERT_EQ(m_pSetup->Register(), S_OK);
    EXPECT_TRUE(KeyExists(filterKey));
    // One type of each pin is looked up, to show that the nested Pins, Types, major type and
    // subtype keys were written for both.
    EXPECT_TRUE(KeyExists(pinsKey + "\\Output\\Types\\" + Guid(MEDIATYPE_Stream) + "\\" +
                          Guid(MEDIASUBTYPE_MPEG1Audio)));
    EXPECT_TRUE(KeyExists(pinsKey + "\\Aux\\Types\\" + Guid(MEDIATYPE_Audio) + "\\" +
                          Guid(MEDIASUBTYPE_PCM)));
    ASSERT_EQ(m_pSetup->Register(), S_OK); // again: the old registration is replaced
    EXPECT_EQ(m_pSetup->Unregister(), S_OK);
    EXPECT_FALSE(KeyExists(filterKey));
    // Unregistering removes the whole class key, not only the entry under Filter.
    EXPECT_FALSE(KeyExists("CLSID\\" + Guid(CLSID_TestFilter)));
    EXPECT_EQ(m_pSetup->Unregister(), S_OK);
}

// SetSetup is not called here, so both calls answer S_FALSE and leave neither registry keys nor a
// COM initialization behind.
TEST_F(FilterRegistrationTest, WithoutASetupDescriptionNothingHappens) {
    EXPECT_EQ(m_pSetup->Register(), S_FALSE);
    EXPECT_EQ(m_pSetup->Unregister(), S_FALSE);
    EXPECT_FALSE(KeyExists("Filter"));
    EXPECT_EQ(platform::ComInitCount(), 0);
}

TEST_F(FilterRegistrationTest, RegisteringLeavesTheCallersApartmentAsItWas) {
    m_pFilter->SetSetup(&g_setup);
    // A thread in the multithreaded apartment: the filter's own CoInitialize is refused.
    std::thread([this] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(m_pSetup->Register(), S_OK);
        // Only the thread's own initialization may remain. The refused one must not be matched by
        // CoUninitialize, or the count would drop to 0.
        EXPECT_EQ(platform::ComInitCount(), 1);
        EXPECT_EQ(m_pSetup->Unregister(), S_OK);
        EXPECT_EQ(platform::ComInitCount(), 1);
        CoUninitialize();
    }).join();
    EXPECT_FALSE(KeyExists("Filter\\" + Guid(CLSID_TestFilter)));

    // In a single-threaded apartment the nested CoInitialize succeeds, so here it must be undone;
    // without that the count would be 2.
    std::thread([this] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(m_pSetup->Register(), S_OK);
        EXPECT_EQ(platform::ComInitCount(), 1);
        CoUninitialize();
    }).join();
    // This thread registered without unregistering, so the key outlives it.
    EXPECT_TRUE(KeyExists("Filter\\" + Guid(CLSID_TestFilter)));
}

} // namespace
