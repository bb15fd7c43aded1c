// DllRegisterServer and DllUnregisterServer of the real module on a machine of the test's own:
// what lands in the registry, what stays after unregistration, and how each failing step ends
// registration.
#include "ModuleTestSupport.h"

#include "com/ComCat.h"
#include "com/ComInit.h"
#include "com/TaskMem.h"
#include "control/SonavelIds.h"
#include "win32/CodePage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using testsupport::ClassesKeyExists;
using testsupport::ClassesValue;
using testsupport::ClsidKey;
using testsupport::ModulePath;

// These texts are compared with the registered category descriptions character by character, so a
// change in the module's wording has to be made here too.
const char kSafeForInitializing[] = "Controls safely initializable from persistent data!";
const char kSafeForScripting[] = "Controls safely scriptable!";

std::string Guid(REFGUID guid) {
    return platform::GuidToString(guid);
}
std::string CategoryKey(REFCATID catid) {
    return "Component Categories\\" + Guid(catid);
}
// The mark is a subkey of the control's own class key, apart from the category's key under
// "Component Categories". That is why unregistering can remove the mark and leave the category,
// and why the failing steps below can remove either one alone.
std::string MarkKey(REFCATID catid) {
    return ClsidKey(CLSID_Sonavel) + "\\Implemented Categories\\" + Guid(catid);
}

// Reads categories back through the standard category manager, as a container would, instead of
// looking at raw keys. Create it while COM is initialised and let it go before TearDown; a local
// variable in the test body does both.
class CategoryInfo {
public:
    CategoryInfo() {
        CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                         IID_ICatInformation, reinterpret_cast<void**>(&m_info));
        EXPECT_NE(m_info, nullptr);
    }
    ~CategoryInfo() {
        if (m_info)
            m_info->Release();
    }
    // The description in locale 0x409, or nothing when the category is not registered.
    std::optional<std::u16string> Description(REFCATID catid) {
        LPWSTR text = nullptr;
        if (FAILED(m_info->GetCategoryDesc(catid, 0x409, &text)))
            return std::nullopt;
        // The text is copied before it is freed, since the manager allocates it with the task
        // allocator and hands it over to the caller.
        std::u16string copy(text);
        CoTaskMemFree(text);
        return copy;
    }
    std::vector<GUID> CategoriesOf(REFCLSID clsid) {
        std::vector<GUID> found;
        IEnumGUID* list = nullptr;
        // A failed enumeration gives the same empty list as a class without categories.
        if (FAILED(m_info->EnumImplCategoriesOfClass(clsid, &list)))
            return found;
        GUID guid;
        // Asking for one element at a time allows a null count pointer. The loop ends at the first
        // result other than S_OK, S_FALSE at the end of the list included.
        while (list->Next(1, &guid, nullptr) == S_OK)
            found.push_back(guid);
        list->Release();
        return found;
    }

private:
    ICatInformation* m_info = nullptr;
};

// The enumeration promises no order, so both lists are sorted first, by their text form, as GUID
// has no ordering of its own. Taking them by value leaves the caller's lists alone. Duplicates
// count: {A, A} does not equal {A}.
bool SameGuidSet(std::vector<GUID> a, std::vector<GUID> b) {
    auto less = [](const GUID& x, const GUID& y) { return Guid(x) < Guid(y); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

class RegistrationTest : public testsupport::ModuleTest {};

TEST_F(RegistrationTest, RegisteringTwiceSucceedsAndRegistersTheLibraryBothClassesAndCategories) {
    ASSERT_EQ(Register(), S_OK);
    // The second call runs over keys that already exist, so it shows that registration accepts its
    // own earlier result.
    ASSERT_EQ(Register(), S_OK);
    EXPECT_TRUE(m_ui.boxes.empty());

    const std::string path = ModulePath();
    const std::string ctrl = ClsidKey(CLSID_Sonavel);
    const std::string page = ClsidKey(CLSID_SonavelPropPage);
    const std::string library = "TypeLib\\" + Guid(LIBID_SONAVELLib) + "\\1.0";
    struct Value {
        std::string key;
        const char* name;
        std::string data;
    };
    // Each row is a key under HKEY_CLASSES_ROOT, a value name (null for the default value) and the
    // exact data. ClassesValue returns nothing for a value that is not REG_SZ, so a row also fixes
    // the type; the MiscStatus numbers, for example, are stored as decimal text.
    const Value values[] = {
        {ctrl, nullptr, "Sonavel Control"},
        {ctrl + "\\ProgID", nullptr, "SONAVEL.SonavelCtrl.1"},
        {ctrl + "\\InprocServer32", nullptr, path},
        {ctrl + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {ctrl + "\\ToolboxBitmap32", nullptr, path + ", 1"},
        {ctrl + "\\MiscStatus", nullptr, "0"},
        {ctrl + "\\MiscStatus\\1", nullptr, "131473"},
        {ctrl + "\\TypeLib", nullptr, Guid(LIBID_SONAVELLib)},
        {ctrl + "\\Version", nullptr, "1.0"},
        {"SONAVEL.SonavelCtrl.1", nullptr, "Sonavel Control"},
        {"SONAVEL.SonavelCtrl.1\\CLSID", nullptr, Guid(CLSID_Sonavel)},
        {page, nullptr, "Sonavel Property Page"},
        {page + "\\InprocServer32", nullptr, path},
        {page + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {library, nullptr, "Sonavel ActiveX Control module"},
        {library + "\\409\\win32", nullptr, path},
        {"Interface\\" + Guid(DIID__DSonavel) + "\\TypeLib", nullptr, Guid(LIBID_SONAVELLib)},
        {"Interface\\" + Guid(DIID__DSonavelEvents) + "\\TypeLib", nullptr, Guid(LIBID_SONAVELLib)},
    };
    for (const Value& v : values)
        EXPECT_EQ(ClassesValue(v.key, v.name), v.data) << v.key << " " << (v.name ? v.name : "@");
    // Control is checked as a key only, because its presence is the whole message and it need not
    // hold a value.
    EXPECT_TRUE(ClassesKeyExists(ctrl + "\\Control"));
    // Neither insertable nor a page with a ProgID.
    for (const std::string& absent :
         {ctrl + "\\Insertable", std::string("SONAVEL.SonavelCtrl.1\\Insertable"),
          page + "\\ProgID", std::string("SONAVEL.SonavelPropPage.1")})
        EXPECT_FALSE(ClassesKeyExists(absent)) << absent;

    CategoryInfo categories;
    EXPECT_EQ(categories.Description(CATID_SafeForInitializing),
              platform::AnsiToWide(kSafeForInitializing));
    EXPECT_EQ(categories.Description(CATID_SafeForScripting),
              platform::AnsiToWide(kSafeForScripting));
    EXPECT_TRUE(SameGuidSet(categories.CategoriesOf(CLSID_Sonavel),
                            {CATID_SafeForInitializing, CATID_SafeForScripting}));
    // Only the control carries the marks; the property page's class has none.
    EXPECT_TRUE(categories.CategoriesOf(CLSID_SonavelPropPage).empty());
}

TEST_F(RegistrationTest, UnregisteringRemovesTheClassesAndMarksButLeavesTheCategories) {
    ASSERT_EQ(Register(), S_OK);
    // Unregister runs on a complete registration, so a key found below was left behind by it and
    // not by an earlier failure.
    ASSERT_EQ(Unregister(), S_OK);
    EXPECT_TRUE(m_ui.boxes.empty());
    for (const std::string& gone :
         {ClsidKey(CLSID_Sonavel), ClsidKey(CLSID_SonavelPropPage),
          std::string("SONAVEL.SonavelCtrl.1"), "TypeLib\\" + Guid(LIBID_SONAVELLib),
          "Interface\\" + Guid(DIID__DSonavel), "Interface\\" + Guid(DIID__DSonavelEvents)})
        EXPECT_FALSE(ClassesKeyExists(gone)) << gone;

    // The descriptions survive because a category is shared by the classes of the machine, while
    // the marks belong to this one class and go with its key.
    CategoryInfo categories;
    EXPECT_EQ(categories.Description(CATID_SafeForInitializing),
              platform::AnsiToWide(kSafeForInitializing));
    EXPECT_EQ(categories.Description(CATID_SafeForScripting),
              platform::AnsiToWide(kSafeForScripting));
    EXPECT_TRUE(categories.CategoriesOf(CLSID_Sonavel).empty());

    // With nothing registered any more, the first step fails, silently.
    EXPECT_EQ(Unregister(), SELFREG_E_TYPELIB);
    EXPECT_TRUE(m_ui.boxes.empty());
    // And registration works again.
    EXPECT_EQ(Register(), S_OK);
}

TEST_F(RegistrationTest, WithoutACategoryManagerFail1IsShownAndTheLibraryAndClassesStay) {
    // Makes creating the category manager fail until TearDown switches it back, so the two earlier
    // steps run normally and the first category step is the one that ends registration.
    platform::testing::FailCategoryManagerCreation(true);
    EXPECT_EQ(Register(), E_OUTOFMEMORY);
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(m_ui.boxes[0].text, "fail1");
    EXPECT_EQ(m_ui.boxes[0].caption, "SONAVEL");
    EXPECT_EQ(m_ui.boxes[0].type, static_cast<UINT>(MB_OK));

    // What the earlier steps wrote is still there: registration stops at the failure and does not
    // roll back. No category key and no mark exist, since the step that failed comes before both.
    EXPECT_TRUE(ClassesKeyExists("TypeLib\\" + Guid(LIBID_SONAVELLib) + "\\1.0"));
    EXPECT_TRUE(ClassesKeyExists(ClsidKey(CLSID_Sonavel) + "\\InprocServer32"));
    EXPECT_TRUE(ClassesKeyExists(ClsidKey(CLSID_SonavelPropPage) + "\\InprocServer32"));
    EXPECT_TRUE(ClassesKeyExists("SONAVEL.SonavelCtrl.1\\CLSID"));
    EXPECT_FALSE(ClassesKeyExists(CategoryKey(CATID_SafeForInitializing)));
    EXPECT_FALSE(ClassesKeyExists(ClsidKey(CLSID_Sonavel) + "\\Implemented Categories"));
}

// While alive, no file of the process may grow beyond its size at the start.
class FileSizeLimit {
public:
    // Takes the limit in bytes; a write that would take a file past it fails. It applies to the
    // whole process, so the object should live just around the call under test.
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, the write
        // fails with an error instead, and the registry code can report it.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Lowers the soft limit alone. The hard limit stays, because an unprivileged process could
        // not raise it again and the destructor could not restore the old state.
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the signal's old handler returns, so no write can meet the
        // limit with the default action in force.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int);
};

rlim_t FileSize(const std::string& path) {
    // A file that does not exist counts as 0 bytes, and a limit of 0 lets nothing be written to it
    // at all.
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<rlim_t>(info.st_size) : 0;
}

// Registration fails where the registry first has to grow: what earlier steps wrote is already
// there, what the failing step writes is not. The registry cannot grow at all during the call.
TEST_F(RegistrationTest, EachFailingStepEndsRegistrationWithItsCodeAndBox) {
    // The four category cases share this code, so the box text is what tells them apart.
    const HRESULT writeFailed = HRESULT_FROM_WIN32(ERROR_REGISTRY_IO_FAILED);
    struct Case {
        const char* failingStep;
        std::vector<std::string> missing; // removed after a full registration; empty: start bare
        HRESULT result;
        const char* box;
    };
    // The rows follow the order of the steps. To reach step n, a full registration is made and
    // just the keys of step n are removed: earlier steps find their data in place and do not make
    // the file grow, and step n is the first that must add something. For "fail3" that is the
    // scripting category's key alone. A null box means that the step fails silently.
    const Case cases[] = {
        {"type library", {}, SELFREG_E_TYPELIB, nullptr},
        {"classes",
         {ClsidKey(CLSID_Sonavel), ClsidKey(CLSID_SonavelPropPage), "SONAVEL.SonavelCtrl.1"},
         SELFREG_E_CLASS,
         nullptr},
        {"category safe for initialising",
         {CategoryKey(CATID_SafeForInitializing)},
         writeFailed,
         "fail1"},
        {"mark safe for initialising", {MarkKey(CATID_SafeForInitializing)}, writeFailed, "fail2"},
        {"category safe for scripting",
         {CategoryKey(CATID_SafeForScripting)},
         writeFailed,
         "fail3"},
        {"mark safe for scripting", {MarkKey(CATID_SafeForScripting)}, writeFailed, "fail4"},
    };
    const std::string registry = platform::RegistryFilePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingStep);
        // Empties HKEY_CLASSES_ROOT, so no case builds on what the one before it left. The result
        // is not checked, as the root may already be empty.
        platform::RegDeleteTree(HKEY_CLASSES_ROOT, nullptr);
        if (!c.missing.empty()) {
            ASSERT_EQ(Register(), S_OK);
            for (const std::string& key : c.missing)
                ASSERT_EQ(platform::RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str()), ERROR_SUCCESS)
                    << key;
        }
        m_ui.boxes.clear();
        HRESULT hr;
        {
            // The size is read after the removals, so the limit is what the file measures at this
            // moment. The inner block ends the limit right after the call, before the checks and
            // the next case's full registration, which has to write again.
            FileSizeLimit limit(FileSize(registry));
            hr = Register();
        }
        EXPECT_EQ(hr, c.result);
        if (c.box) {
            ASSERT_EQ(m_ui.boxes.size(), 1u);
            EXPECT_EQ(m_ui.boxes[0].text, c.box);
        } else {
            EXPECT_TRUE(m_ui.boxes.empty());
        }
        // The removed keys are still absent, which shows that the failing step left nothing half
        // written. The type library case has no such keys, and the loop does nothing.
        for (const std::string& key : c.missing)
            EXPECT_FALSE(ClassesKeyExists(key)) << key;
        // Nothing is undone: the class stays registered after a category step failed.
        if (c.result == writeFailed) {
            EXPECT_TRUE(ClassesKeyExists(ClsidKey(CLSID_Sonavel) + "\\InprocServer32"));
        }
    }
}

} // namespace
