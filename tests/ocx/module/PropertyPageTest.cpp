// The control's Properties verb: a property frame with the control's one page, which shows its
// one line of text and changes nothing in the control when applied.
#include "ModuleTestSupport.h"

#include "com/ClassObject.h"
#include "com/TaskMem.h"
#include "control/SonavelIds.h"
#include "hosting/ObjIdl.h"
#include "hosting/OleIdl.h"
#include "hosting/PropertyFrame.h"
#include "win32/CodePage.h"

#include <gtest/gtest.h>

namespace {

const char kPageText[] =
    "TODO: Place controls to manipulate properties of Sonavel Control on this dialog.";

class PropertyPageTest : public testsupport::ModuleTest {
protected:
    // CoCreateInstance finds the control through the registry, so registration has to come first.
    // A failed assertion leaves m_control null, which TearDown allows for.
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_EQ(Register(), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_Sonavel, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                   reinterpret_cast<void**>(&m_control)),
                  S_OK);
    }
    void TearDown() override {
        if (m_control) {
            // The control must go before the base TearDown releases the module and uninitialises
            // COM. The count of 0 also shows that no verb or property page kept a reference to it.
            EXPECT_EQ(m_control->Release(), 0u);
        }
        ModuleTest::TearDown();
    }
    // What the control saves of itself.
    std::string Saved() {
        IPersistStreamInit* persist = nullptr;
        m_control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
        EXPECT_NE(persist, nullptr);
        IStream* stream = nullptr;
        platform::CreateMemoryStream(nullptr, 0, &stream);
        // FALSE tells the control not to clear its dirty flag. With TRUE, taking a snapshot could
        // hide a change that IsDirty is meant to report afterwards.
        EXPECT_EQ(persist->Save(stream, FALSE), S_OK);
        std::string bytes = platform::MemoryStreamBytes(stream);
        stream->Release();
        persist->Release();
        return bytes;
    }
    // Returns S_FALSE for an unchanged control and S_OK for a changed one. Both are success codes,
    // so callers compare with the exact value and not with SUCCEEDED.
    HRESULT IsDirty() {
        IPersistStreamInit* persist = nullptr;
        m_control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
        HRESULT hr = persist->IsDirty();
        persist->Release();
        return hr;
    }

    IOleObject* m_control = nullptr;
};

TEST_F(PropertyPageTest, ThePropertiesVerbShowsTheOneLineOfTheGeneralPage) {
    ASSERT_EQ(m_control->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
    // One request means the frame was shown once: onDialog is unset here, so the recorder answers
    // IDOK and the frame closes. The assertion also guards the index below.
    ASSERT_EQ(m_ui.dialogs.size(), 1u);
    const platform::DialogRequest& frame = m_ui.dialogs[0];
    EXPECT_EQ(frame.title, "Sonavel Control");
    std::vector<std::string> texts;
    for (const platform::DialogItem& item : frame.items)
        texts.push_back(item.className + ":" + item.text);
    // The order of the items is part of the check: the page's tab title, then its text, then the
    // frame's three buttons. The line examined next is therefore item 1.
    EXPECT_EQ(texts, (std::vector<std::string>{"STATIC:General", std::string("STATIC:") + kPageText,
                                               "BUTTON:OK", "BUTTON:Cancel", "BUTTON:&Apply"}));
    const platform::DialogItem& line = frame.items[1];
    EXPECT_EQ(line.id, -1);
    EXPECT_EQ(line.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_GROUP));
    EXPECT_EQ(line.rect.left, 7);
    EXPECT_EQ(line.rect.top, 25);
    // The rectangle holds edges, not sizes: left 7 plus width 229 gives 236, and top 25 plus
    // height 16 gives 41.
    EXPECT_EQ(line.rect.right, 7 + 229);
    EXPECT_EQ(line.rect.bottom, 25 + 16);
}

TEST_F(PropertyPageTest, ApplyAndOkChangeNothingInTheControl) {
    // The snapshot is taken while the control is still untouched, and each case is compared with
    // it. A change made by one case would therefore also show in the later ones.
    const std::string before = Saved();
    ASSERT_EQ(IsDirty(), S_FALSE);
    struct Case {
        const char* what;
        std::vector<INT_PTR> answers; // the frame's buttons, in the order pressed
    };
    const Case cases[] = {
        {"OK", {IDOK}},
        {"Apply, then OK", {ID_APPLY_NOW, IDOK}},
        {"Apply twice, then Cancel", {ID_APPLY_NOW, ID_APPLY_NOW, IDCANCEL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t next = 0;
        m_ui.dialogs.clear();
        // Each showing of the frame takes the next answer. Once the list is used up the answer is
        // IDCANCEL, so a frame that comes back too often ends and fails the count below instead of
        // looping.
        m_ui.onDialog = [&](const platform::DialogRequest&) {
            return next < c.answers.size() ? c.answers[next++] : IDCANCEL;
        };
        EXPECT_EQ(m_control->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, nullptr, nullptr),
                  S_OK);
        // Apply brings the frame up again while OK and Cancel end it, so there is one showing per
        // answer. "Apply twice, then Cancel" gives three.
        EXPECT_EQ(m_ui.dialogs.size(), c.answers.size());
        EXPECT_EQ(IsDirty(), S_FALSE);
        EXPECT_EQ(Saved(), before);
    }
}

TEST_F(PropertyPageTest, ThePageDescribesItselfAsGeneral) {
    IPropertyPage* page = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SonavelPropPage, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPropertyPage, reinterpret_cast<void**>(&page)),
              S_OK);
    PROPPAGEINFO info{};
    // The caller states the structure's size in cb before the call, as COM structures with such a
    // member require.
    info.cb = sizeof info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_EQ(platform::WideToUtf8(info.pszTitle), "General");
    EXPECT_GT(info.size.cx, 0);
    EXPECT_GT(info.size.cy, 0);
    // The strings returned by GetPageInfo belong to the caller. CoTaskMemFree accepts null, so the
    // two that are not asserted on need no check.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Release(), 0u);
}

} // namespace
