// The module's category functions, called directly against the platform's category manager.
#include "module/Categories.h"

#include "com/ComInit.h"
#include "com/TaskMem.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace {

// {5A0C3E11-2B4D-4F6A-8C9E-0D1F2A3B4C5D}, a category of the test's own, and a class.
SONAVEL_DEFINE_GUID(CATID_Test, 0x5A0C3E11, 0x2B4D, 0x4F6A, 0x8C, 0x9E, 0x0D, 0x1F, 0x2A, 0x3B,
                    0x4C, 0x5D);
SONAVEL_DEFINE_GUID(CLSID_Test, 0x5A0C3E12, 0x2B4D, 0x4F6A, 0x8C, 0x9E, 0x0D, 0x1F, 0x2A, 0x3B,
                    0x4C, 0x5D);

// Each test checks the module's functions through a separate ICatInformation pointer, so results
// are read from the category manager and not from the code under test.
class CategoriesTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // SUCCEEDED also admits S_FALSE, which CoInitialize returns when the thread is already
        // initialized.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICatInformation, reinterpret_cast<void**>(&m_info)),
                  S_OK);
    }
    void TearDown() override {
        // Creation failure is switched off here too, so it cannot leak into the next test.
        platform::testing::FailCategoryManagerCreation(false);
        // The pointer is null if SetUp stopped early, since TearDown runs even then. The release
        // has to come before CoUninitialize.
        if (m_info)
            m_info->Release();
        CoUninitialize();
        TempRootTest::TearDown();
    }
    // Reads back the stored US English text (locale 0x409). A failed lookup becomes "(none)", so
    // tests can compare strings directly.
    std::u16string Description() {
        LPWSTR text = nullptr;
        if (FAILED(m_info->GetCategoryDesc(CATID_Test, 0x409, &text)))
            return u"(none)";
        // Copied before the task memory is freed.
        std::u16string copy(text);
        CoTaskMemFree(text);
        return copy;
    }
    // S_OK if the class implements the test category, S_FALSE if not. The count of -1 leaves
    // required categories out of the question.
    HRESULT IsMarked() {
        CATID wanted[] = {CATID_Test};
        return m_info->IsClassOfCategories(CLSID_Test, 1, wanted, static_cast<ULONG>(-1), nullptr);
    }

    ICatInformation* m_info = nullptr;
};

TEST_F(CategoriesTest, DescriptionsAreStoredUpTo127Characters) {
    const std::u16string longest(127, u'x');
    struct Case {
        std::u16string given;
        std::u16string stored;
    };
    // The limit is tried from both sides: 127 characters are kept whole, while 128 and 300 are cut
    // to the first 127 and still succeed.
    const Case cases[] = {
        {u"Controls safely initializable from persistent data!",
         u"Controls safely initializable from persistent data!"},
        {u"Controls safely scriptable!", u"Controls safely scriptable!"},
        {longest, longest},
        {longest + u"y", longest},
        {std::u16string(300, u'z'), std::u16string(127, u'z')},
    };
    // The same category is registered on every pass, so this also shows that a new description
    // replaces the old one, even a longer one.
    for (const Case& c : cases) {
        EXPECT_EQ(RegisterCategory(CATID_Test, c.given.c_str()), S_OK);
        EXPECT_EQ(Description(), c.stored) << c.given.size();
    }
}

TEST_F(CategoriesTest, AClassIsMarkedAndUnmarkedWhileTheCategoryStays) {
    ASSERT_EQ(RegisterCategory(CATID_Test, u"Test category"), S_OK);
    EXPECT_EQ(IsMarked(), S_FALSE);
    EXPECT_EQ(AddClassToCategory(CLSID_Test, CATID_Test), S_OK);
    // Adding twice is no error, and the single removal below is enough to undo both.
    EXPECT_EQ(AddClassToCategory(CLSID_Test, CATID_Test), S_OK);
    EXPECT_EQ(IsMarked(), S_OK);
    EXPECT_EQ(RemoveClassFromCategory(CLSID_Test, CATID_Test), S_OK);
    EXPECT_EQ(IsMarked(), S_FALSE);
    // Removing a mark that is already gone also succeeds.
    EXPECT_EQ(RemoveClassFromCategory(CLSID_Test, CATID_Test), S_OK);
    EXPECT_EQ(Description(), u"Test category");
}

TEST_F(CategoriesTest, EachFunctionReturnsTheManagersCreationFailure) {
    platform::testing::FailCategoryManagerCreation(true);
    EXPECT_EQ(RegisterCategory(CATID_Test, u"Test category"), E_OUTOFMEMORY);
    EXPECT_EQ(AddClassToCategory(CLSID_Test, CATID_Test), E_OUTOFMEMORY);
    EXPECT_EQ(RemoveClassFromCategory(CLSID_Test, CATID_Test), E_OUTOFMEMORY);
    platform::testing::FailCategoryManagerCreation(false);
    // The failed calls left nothing behind. These reads work because m_info was created before the
    // failure was switched on.
    EXPECT_EQ(Description(), u"(none)");
    EXPECT_EQ(IsMarked(), S_FALSE);
}

} // namespace
