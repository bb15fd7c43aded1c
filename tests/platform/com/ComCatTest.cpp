/*
 * Checks the component category manager through its two interfaces, and reads the registry where
 * the stored form matters. The fixture creates one manager per test and asks it for both
 * interfaces: tests write through m_register and read back through m_information. Category and
 * class data therefore pass through the registry between the two calls. Enumerators handed out by
 * the manager belong to the caller, and Drain both empties and releases them. Two process-wide
 * failure switches force out-of-memory results, and TearDown resets them.
 */
#include "com/Alloc.h"
#include "com/ComCat.h"
#include "com/Registry.h"
#include "com/TaskMem.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The registry paths in the tests spell this class id out as text,
// {5A1D0010-7E57-4C0D-9E11-000000000010}, so the two must change together.
SONAVEL_DEFINE_GUID(CLSID_Control, 0x5A1D0010, 0x7E57, 0x4C0D, 0x9E, 0x11, 0, 0, 0, 0, 0, 0x10);
SONAVEL_DEFINE_GUID(CLSID_Other, 0x5A1D0011, 0x7E57, 0x4C0D, 0x9E, 0x11, 0, 0, 0, 0, 0, 0x11);
SONAVEL_DEFINE_GUID(CATID_Needed, 0x5A1D0020, 0x7E57, 0x4C0D, 0x9E, 0x11, 0, 0, 0, 0, 0, 0x20);
SONAVEL_DEFINE_GUID(CATID_Unknown, 0x5A1D0021, 0x7E57, 0x4C0D, 0x9E, 0x11, 0, 0, 0, 0, 0, 0x21);

const char kScriptingKey[] = "Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}";

// Builds a category record on a zeroed struct, so a text shorter than 128 units ends in a
// terminator. A text of 128 units or more fills the array and leaves none, which the
// long-description case below depends on.
CATEGORYINFO Info(REFCATID catid, LCID lcid, const std::u16string& text) {
    CATEGORYINFO info{};
    info.catid = catid;
    info.lcid = lcid;
    // u16string::copy writes no terminator and the array has 128 units, so the count is capped: a
    // text of 200 units copies 128.
    text.copy(info.szDescription, std::min<size_t>(text.size(), 128));
    return info;
}

// Reads one item at a time until Next stops returning S_OK, then drops the caller's reference. The
// pointer is dead afterwards, so a test must fetch a new enumerator before draining again. A null
// count pointer is accepted here because one item is asked for.
std::vector<GUID> Drain(IEnumGUID* enumerator) {
    std::vector<GUID> items;
    GUID item;
    while (enumerator->Next(1, &item, nullptr) == S_OK)
        items.push_back(item);
    enumerator->Release();
    return items;
}

// Reports whether the key can be opened for reading under HKEY_CLASSES_ROOT. A key without values
// or subkeys still counts as present.
bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Holds two references to the manager, one per interface, and each needs its own Release.
class ComCat : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        // The base fixture comes up before the manager is created and goes down after it is
        // released, so the manager lives wholly inside it.
        TempRootTest::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICatRegister, reinterpret_cast<void**>(&m_register)),
                  S_OK);
        // A failed ASSERT above returns from SetUp, so this line can rely on m_register being set.
        ASSERT_EQ(m_register->QueryInterface(IID_ICatInformation,
                                             reinterpret_cast<void**>(&m_information)),
                  S_OK);
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when either pointer may still be
        // null.
        if (m_information)
            m_information->Release();
        if (m_register)
            m_register->Release();
        // A test that stops at a failed ASSERT skips its own clean-up. Resetting both switches
        // here keeps an armed failure from reaching the next test.
        platform::testing::FailCategoryManagerCreation(false);
        platform::testing::FailNoThrowAllocation(0);
        TempRootTest::TearDown();
    }

    std::u16string Description(REFCATID catid, LCID lcid, HRESULT expected = S_OK) {
        LPWSTR text = nullptr;
        EXPECT_EQ(m_information->GetCategoryDesc(catid, lcid, &text), expected) << lcid;
        std::u16string result = text ? std::u16string(text) : u"<none>";
        // The description is task memory owned by the caller. Freeing null does nothing, so the
        // failure path needs no branch.
        CoTaskMemFree(text);
        return result;
    }

    ICatRegister* m_register = nullptr;
    ICatInformation* m_information = nullptr;
};

TEST_F(ComCat, CategoriesAreDescribedPerLocaleAsWindowsStoresThem) {
    // Two locales for one category and a single one for another, registered in one call, so the
    // lookups below have something to choose between.
    CATEGORYINFO infos[] = {
        Info(CATID_SafeForScripting, 0x409, u"Controls safely scriptable!"),
        Info(CATID_SafeForScripting, 0x804, u"\u53EF\u5B89\u5168\u811A\u672C\u5316"),
        Info(CATID_SafeForInitializing, 0x409,
             u"Controls safely initializable from persistent data!"),
    };
    ASSERT_EQ(m_register->RegisterCategories(3, infos), S_OK);

    char value[64];
    HKEY key = nullptr;
    // Looks at the stored form directly: the value name is the locale in hexadecimal without a
    // prefix, so 0x409 is stored under "409".
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kScriptingKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // On input this is the size of the buffer; the call replaces it with the number of bytes
    // stored.
    DWORD bytes = sizeof value;
    EXPECT_EQ(
        RegQueryValueExA(key, "409", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes),
        ERROR_SUCCESS);
    EXPECT_STREQ(value, "Controls safely scriptable!");
    RegCloseKey(key);

    // The low ten bits of a locale hold its primary language. 0x809 and 0x409 both give 0x009, so
    // UK English gets the US text. 0x40C gives 0x00C, which matches neither 0x009 nor the 0x004 of
    // 0x804, so the lookup falls back to the first description.
    struct Case {
        LCID lcid;
        std::u16string expected;
    } cases[] = {
        {0x409, u"Controls safely scriptable!"},
        {0x804, u"\u53EF\u5B89\u5168\u811A\u672C\u5316"},
        {0x809, u"Controls safely scriptable!"}, // English (UK): the same language
        {0x40C, u"Controls safely scriptable!"}, // French: none, so the first there is
    };
    for (const Case& c : cases)
        EXPECT_EQ(Description(CATID_SafeForScripting, c.lcid), c.expected) << c.lcid;
    // A category with no key at all gives CAT_E_CATIDNOEXIST, unlike one that exists without text.
    EXPECT_EQ(Description(CATID_Unknown, 0x409, CAT_E_CATIDNOEXIST), u"<none>");

    // Registering again replaces the description; long ones keep 127 characters.
    std::u16string longText(200, u'x');
    // Of the 200 units Info keeps 128, with no terminator among them. The manager must stop at the
    // array's end and give back 127.
    CATEGORYINFO replaced = Info(CATID_SafeForScripting, 0x409, longText);
    ASSERT_EQ(m_register->RegisterCategories(1, &replaced), S_OK);
    EXPECT_EQ(Description(CATID_SafeForScripting, 0x409), longText.substr(0, 127));

    // The second id was never registered. Removing it still succeeds and does not stop the first
    // from being removed.
    CATID gone[] = {CATID_SafeForScripting, CATID_Unknown};
    EXPECT_EQ(m_register->UnRegisterCategories(2, gone), S_OK);
    EXPECT_FALSE(KeyExists(kScriptingKey));
    EXPECT_EQ(Description(CATID_SafeForInitializing, 0x409),
              u"Controls safely initializable from persistent data!");
}

TEST_F(ComCat, CategoryWithoutDescriptionsSaysSo) {
    HKEY key = nullptr;
    // Creates the bare category key by hand, with no locale values, so the category exists but has
    // nothing to describe it.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, kScriptingKey, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Description(CATID_SafeForScripting, 0x409, CAT_E_NODESCRIPTION), u"<none>");
}

TEST_F(ComCat, ClassesListTheCategoriesTheyImplement) {
    CATID safe[] = {CATID_SafeForScripting, CATID_SafeForInitializing};
    // Registering a class creates its keys as needed; CLSID_Control had none before this call.
    ASSERT_EQ(m_register->RegisterClassImplCategories(CLSID_Control, 2, safe), S_OK);
    std::string list = "CLSID\\{5A1D0010-7E57-4C0D-9E11-000000000010}\\Implemented Categories";
    EXPECT_TRUE(KeyExists(list + "\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_TRUE(KeyExists(list + "\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));

    IEnumGUID* enumerator = nullptr;
    ASSERT_EQ(m_information->EnumImplCategoriesOfClass(CLSID_Control, &enumerator), S_OK);
    // The comparison is ordered: the enumerator must give the ids in this sequence, not merely the
    // same set.
    EXPECT_EQ(Drain(enumerator),
              (std::vector<GUID>{CATID_SafeForScripting, CATID_SafeForInitializing}));

    // A count of 1 removes only the first id of the array; safe + 1 below passes the second one
    // alone.
    EXPECT_EQ(m_register->UnRegisterClassImplCategories(CLSID_Control, 1, safe), S_OK);
    ASSERT_EQ(m_information->EnumImplCategoriesOfClass(CLSID_Control, &enumerator), S_OK);
    EXPECT_EQ(Drain(enumerator), std::vector<GUID>{CATID_SafeForInitializing});
    EXPECT_EQ(m_register->UnRegisterClassImplCategories(CLSID_Control, 1, safe + 1), S_OK);
    EXPECT_FALSE(KeyExists(list)) << "the empty list goes too";
    // Only the emptied list is removed, and the class key stays. That is why the next enumeration
    // succeeds with no items, while CLSID_Other, which has no key, gives REGDB_E_CLASSNOTREG.
    EXPECT_TRUE(KeyExists("CLSID\\{5A1D0010-7E57-4C0D-9E11-000000000010}"));
    ASSERT_EQ(m_information->EnumImplCategoriesOfClass(CLSID_Control, &enumerator), S_OK);
    EXPECT_TRUE(Drain(enumerator).empty());
    EXPECT_EQ(m_information->EnumImplCategoriesOfClass(CLSID_Other, &enumerator),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComCat, ClassesMatchOnImplementedAndRequiredCategories) {
    CATID scripting[] = {CATID_SafeForScripting};
    CATID needed[] = {CATID_Needed};
    // After these three calls both classes implement scripting, but only CLSID_Control requires
    // CATID_Needed. The expected results below follow from that one difference.
    ASSERT_EQ(m_register->RegisterClassImplCategories(CLSID_Control, 1, scripting), S_OK);
    ASSERT_EQ(m_register->RegisterClassReqCategories(CLSID_Control, 1, needed), S_OK);
    ASSERT_EQ(m_register->RegisterClassImplCategories(CLSID_Other, 1, scripting), S_OK);

    // As a count, all bits set means that the condition is not checked. This differs from a
    // required count of 0, which says the caller offers nothing.
    const ULONG any = static_cast<ULONG>(-1);
    CATID both[] = {CATID_SafeForScripting, CATID_SafeForInitializing};
    // A class must implement all of the listed categories, so CLSID_Control fails for both when it
    // has only scripting. Its own requirements must also be among those offered: it fails with 0
    // offered, passes with CATID_Needed offered, and passes when the check is off. An implemented
    // count of 0 sets no condition.
    struct Case {
        GUID clsid;
        ULONG implementedCount;
        const CATID* implemented;
        ULONG requiredCount;
        const CATID* required;
        HRESULT expected;
    } cases[] = {
        {CLSID_Control, 1, scripting, any, nullptr, S_OK},
        {CLSID_Control, 2, both, any, nullptr, S_FALSE},
        {CLSID_Control, 1, scripting, 0, nullptr, S_FALSE}, // it needs what is not offered
        {CLSID_Control, 1, scripting, 1, needed, S_OK},
        {CLSID_Other, 1, scripting, 0, nullptr, S_OK},
        {CLSID_Other, 0, nullptr, any, nullptr, S_OK},
        {CLSID_Other, 1, needed, any, nullptr, S_FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_information->IsClassOfCategories(c.clsid, c.implementedCount, c.implemented,
                                                     c.requiredCount, c.required),
                  c.expected);

    IEnumGUID* enumerator = nullptr;
    // Enumeration applies the same matching. With nothing offered CLSID_Control drops out because
    // of its requirement; with the check off, both classes are listed.
    ASSERT_EQ(m_information->EnumClassesOfCategories(1, scripting, 0, nullptr, &enumerator), S_OK);
    EXPECT_EQ(Drain(enumerator), std::vector<GUID>{CLSID_Other});
    ASSERT_EQ(m_information->EnumClassesOfCategories(1, scripting, any, nullptr, &enumerator),
              S_OK);
    EXPECT_EQ(Drain(enumerator), (std::vector<GUID>{CLSID_Control, CLSID_Other}));
    ASSERT_EQ(m_information->EnumReqCategoriesOfClass(CLSID_Control, &enumerator), S_OK);
    EXPECT_EQ(Drain(enumerator), std::vector<GUID>{CATID_Needed});

    // Once the requirement is gone, the call that gave S_FALSE in the table gives S_OK.
    EXPECT_EQ(m_register->UnRegisterClassReqCategories(CLSID_Control, 1, needed), S_OK);
    EXPECT_EQ(m_information->IsClassOfCategories(CLSID_Control, 1, scripting, 0, nullptr), S_OK);
}

TEST_F(ComCat, EnumeratorsCountSkipResetAndClone) {
    CATEGORYINFO infos[] = {Info(CATID_SafeForScripting, 0x409, u"Scripting"),
                            Info(CATID_SafeForInitializing, 0x804, u"Init")};
    ASSERT_EQ(m_register->RegisterCategories(2, infos), S_OK);
    IEnumCATEGORYINFO* categories = nullptr;
    ASSERT_EQ(m_information->EnumCategories(0x409, &categories), S_OK);
    CATEGORYINFO got[3];
    // Starts at a value no call here returns, so a count that was not written would show.
    ULONG fetched = 9;
    // Asking for three when two exist fills two and returns S_FALSE. S_OK would mean that the full
    // number was delivered.
    EXPECT_EQ(categories->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].catid, CATID_SafeForScripting);
    EXPECT_EQ(got[0].lcid, 0x409u);
    EXPECT_EQ(std::u16string(got[0].szDescription), u"Scripting");
    // 0x409 was requested, but this category has only a 0x804 text. The record carries the locale
    // of the text it holds, not the one asked for.
    EXPECT_EQ(got[1].lcid, 0x804u) << "the locale of the description found";
    EXPECT_EQ(categories->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    EXPECT_EQ(categories->Reset(), S_OK);
    // Moves to index 1 before cloning, so the clone must copy the position and not start over.
    EXPECT_EQ(categories->Skip(1), S_OK);
    IEnumCATEGORYINFO* clone = nullptr;
    ASSERT_EQ(categories->Clone(&clone), S_OK);
    // Runs the original past its end. The clone must still deliver the item at index 1.
    EXPECT_EQ(categories->Skip(5), S_FALSE);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK) << "the clone keeps its own place";
    EXPECT_EQ(got[0].catid, CATID_SafeForInitializing);
    // Without a count pointer the caller could not learn how many items arrived, so more than one
    // item is refused.
    EXPECT_EQ(clone->Next(2, got, nullptr), E_POINTER);
    void* unknown = nullptr;
    EXPECT_EQ(clone->QueryInterface(IID_IEnumGUID, &unknown), E_NOINTERFACE);
    clone->Release();
    categories->Release();
}

TEST_F(ComCat, ManagerIsOneObjectAndItsCreationCanFail) {
    IUnknown* fromRegister = nullptr;
    IUnknown* fromInformation = nullptr;
    ASSERT_EQ(m_register->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromRegister)),
              S_OK);
    ASSERT_EQ(
        m_information->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInformation)),
        S_OK);
    // COM identity: asking for IUnknown through different interfaces of one object must give the
    // same pointer. Both queries added a reference, released below.
    EXPECT_EQ(fromRegister, fromInformation);
    fromRegister->Release();
    fromInformation->Release();

    // A non-null start value proves that the failing call itself writes null.
    void* object = reinterpret_cast<void*>(1);
    platform::testing::FailCategoryManagerCreation(true);
    EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICatRegister, &object),
              E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    platform::testing::FailCategoryManagerCreation(false);

    platform::testing::FailNoThrowAllocation(1);
    EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICatRegister, &object),
              E_OUTOFMEMORY);
    // An armed failure is used up by the allocation it hits, so the switch is set again for the
    // enumerator.
    platform::testing::FailNoThrowAllocation(1);
    IEnumGUID* enumerator = nullptr;
    EXPECT_EQ(m_information->EnumClassesOfCategories(static_cast<ULONG>(-1), nullptr,
                                                     static_cast<ULONG>(-1), nullptr, &enumerator),
              E_OUTOFMEMORY);
    EXPECT_EQ(enumerator, nullptr);

    // The fixture is not a COM object; the cast only supplies a non-null outer pointer. The
    // request must be refused before anything is called through it.
    EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, reinterpret_cast<IUnknown*>(this),
                               CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IClassFactory, &object),
              E_NOINTERFACE);
}

} // namespace
