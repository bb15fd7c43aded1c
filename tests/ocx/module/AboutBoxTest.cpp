// AboutBox: the About dialog shown modally on the caller's thread; the call returns only once
// the dialog is closed, whichever way.
#include "ModuleTestSupport.h"

#include "com/ClassObject.h"
#include "com/Dispatch.h"
#include "control/SonavelIds.h"
#include "hosting/OleCtl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class AboutBoxTest : public testsupport::ModuleTest {};

TEST_F(AboutBoxTest, ReturnsOnlyAfterTheDialogIsClosed) {
    ASSERT_EQ(Register(), S_OK);
    IDispatch* control = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Sonavel, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    for (INT_PTR closedWith : {IDOK, IDCANCEL}) { // the OK button, the close box
        SCOPED_TRACE(closedWith);
        m_ui.dialogs.clear();
        std::atomic<bool> shown{false};
        std::atomic<INT_PTR> answer{0};
        std::atomic<int> step{0};
        int closedAt = 0;
        int returnedAt = 0;
        // Stays open, running the thread's messages, until the test closes it.
        m_ui.onDialog = [&](const platform::DialogRequest&) -> INT_PTR {
            shown = true;
            EXPECT_TRUE(platform::RunModalLoopUntil([&] { return answer != 0; }));
            return answer;
        };
        std::thread user([&] {
            while (!shown)
                std::this_thread::yield();
            closedAt = ++step;
            answer = closedWith;
        });
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXPECT_EQ(control->Invoke(DISPID_ABOUTBOX, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                  &none, nullptr, nullptr, nullptr),
                  S_OK);
        returnedAt = ++step;
        user.join();
        EXPECT_LT(closedAt, returnedAt);
        ASSERT_EQ(m_ui.dialogs.size(), 1u);
        EXPECT_EQ(m_ui.dialogs[0].resourceId, 1);
        EXPECT_EQ(m_ui.dialogs[0].title, "About Sonavel Control");
        EXPECT_EQ(m_ui.dialogs[0].owner, nullptr);
    }
    EXPECT_EQ(control->Release(), 0u);
}

} // namespace
