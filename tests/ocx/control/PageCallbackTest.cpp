// Calling the page back: the walk from the client site to the script, the call itself, names
// that call nothing, callbacks that call the control again, the full-screen request and the
// graph's notification message.
#include "SonavelFixture.h"

#include "win32/CodePage.h"
#include "win32/MessageQueue.h"
#include "win32/Window.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Arg;
using testsupport::SonavelTest;
using testsupport::TestClientSite;
using testsupport::TestDocument;
using testsupport::TestPage;
using testsupport::TestScript;
using testsupport::TestTopLevelBrowser;
using testsupport::TestWebBrowser;

// The page function named g is the one a failing Ex play request calls at once.
HRESULT FailPlayCalling(IDispatch* control, const char16_t* g) {
    // A playback that cannot start is no COM failure: Invoke still returns S_OK and the failure
    // shows in GetPlayErrorCode, so callers assert S_OK and then look at what the script recorded.
    return SonavelTest::Call(control, u"PlayWaveFileEx", {Arg(u"x.ogg"), Arg(u"f"), Arg(g)});
}

// Each test starts with a new control that has no client site. The tests set the site themselves,
// because some need page.site and others need a site with one link missing.
class PageCallback : public SonavelTest {
protected:
    void SetUp() override {
        SonavelTest::SetUp();
        control = Create();
        // A fatal failure in SetUp keeps the test body from running, so the tests use control
        // without checking it again.
        ASSERT_NE(control, nullptr);
    }

    // The base TearDown takes the site away and releases the control before this member is
    // destroyed, so the control does not outlive a site it still points to.
    TestPage page;
    // Borrowed: the fixture's list of controls holds the reference and TearDown releases it, so a
    // test must not release it itself.
    IDispatch* control = nullptr;
};

TEST_F(PageCallback, TheFunctionIsLookedUpAndCalledWithoutArguments) {
    page.script.Define("f");
    page.script.Define("g");
    SetSite(control, &page.site);
    ASSERT_EQ(FailPlayCalling(control, u"g"), S_OK);
    // One lookup although the request names two defined functions: a failed start asks for the
    // second name, and f is stored without being looked up.
    ASSERT_EQ(page.script.lookups.size(), 1u);
    const TestScript::Lookup& lookup = page.script.lookups[0];
    EXPECT_EQ(lookup.name, "g");
    EXPECT_EQ(lookup.count, 1u);
    EXPECT_EQ(lookup.lcid, static_cast<LCID>(LOCALE_SYSTEM_DEFAULT));
    EXPECT_TRUE(lookup.nullIid);
    ASSERT_EQ(page.script.invocations.size(), 1u);
    const TestScript::Invocation& call = page.script.invocations[0];
    EXPECT_EQ(call.name, "g");
    // The call carries the user locale while the lookup above carries the system locale, so the
    // two are checked separately.
    EXPECT_EQ(call.lcid, static_cast<LCID>(LOCALE_USER_DEFAULT));
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    EXPECT_EQ(call.args, 0u);
    EXPECT_EQ(call.namedArgs, 0u);
    // The control passes no place for a result, exception details or a bad argument index, so
    // whatever the page function returns is dropped.
    EXPECT_FALSE(call.withResult);
    EXPECT_FALSE(call.withExcepInfo);
    EXPECT_FALSE(call.withArgErr);
    EXPECT_TRUE(call.nullIid);
    // Everything taken on the way is given back; the stored names stay.
    EXPECT_EQ(page.document.Refs(), 0u);
    EXPECT_EQ(page.script.Refs(), 0u);
    // The site is held as long as it is set, while the document and the script are fetched for one
    // call and released after it.
    EXPECT_EQ(page.site.Refs(), 1u); // the control's own reference
    EXPECT_STREQ(Ctrl(control)->m_strFunc2, "g");
}

TEST_F(PageCallback, NamesThatTheScriptDoesNotKnowCallNothing) {
    page.script.Define("g");
    page.script.Define("\xE5\x9B\x9E\xE8\xB0\x83"); // U+56DE U+8C03 in UTF-8
    SetSite(control, &page.site);
    struct Case {
        const char16_t* name;
        const char* lookedUp; // UTF-8
        bool called;
    };
    // A name reaches the script as the page gave it, with no trimming or case folding: "G", "g "
    // and "gg" all miss the defined g. The empty name is looked up too and simply finds nothing.
    // The last case shows the UTF-16 name arriving as the six UTF-8 bytes the function was defined
    // under.
    const Case cases[] = {
        {u"", "", false},
        {u"nosuch", "nosuch", false},
        {u"G", "G", false},
        {u"g ", "g ", false},
        {u"gg", "gg", false},
        {u"\u56DE\u8C03", "\xE5\x9B\x9E\xE8\xB0\x83", true},
    };
    for (const Case& c : cases) {
        page.script.lookups.clear();
        page.script.invocations.clear();
        ASSERT_EQ(FailPlayCalling(control, c.name), S_OK) << c.lookedUp;
        ASSERT_EQ(page.script.lookups.size(), 1u) << c.lookedUp;
        EXPECT_EQ(page.script.lookups[0].name, c.lookedUp);
        EXPECT_EQ(page.script.invocations.size(), c.called ? 1u : 0u) << c.lookedUp;
        // A lookup that finds nothing has to give the script back just as a completed call does.
        EXPECT_EQ(page.script.Refs(), 0u) << c.lookedUp;
    }
}

TEST_F(PageCallback, TheNameIsLookedUpAgainOnEveryCall) {
    std::vector<std::string> ran;
    page.script.Define("g", [&] { ran.push_back("first"); });
    SetSite(control, &page.site);
    ASSERT_EQ(FailPlayCalling(control, u"g"), S_OK);
    page.script.Define("g", [&] { ran.push_back("second"); });
    ASSERT_EQ(FailPlayCalling(control, u"g"), S_OK);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    // One lookup for each request: an id remembered from the first call would leave this at 1.
    EXPECT_EQ(page.script.lookups.size(), 2u);
}

// The requests nest: the outer one stores f/g, sets the code to 1 and calls g. Inside g the inner
// one stores f2/g2, fails too and calls g2, and then both return. State must therefore be complete
// before the page is called.
TEST_F(PageCallback, ACallbackThatCallsTheControlSeesTheStateAlreadyUpdated) {
    std::vector<short> codesSeen;
    std::vector<std::string> namesSeen;
    page.script.Define("g", [&] {
        codesSeen.push_back(CallShort(control, u"GetPlayErrorCode"));
        namesSeen.push_back(std::string(Ctrl(control)->m_strFunc1) + "/" +
                            std::string(Ctrl(control)->m_strFunc2));
        EXPECT_FALSE(Ctrl(control)->m_bPlaying);
        // A new request from inside the callback: it fails as well and calls its own name.
        EXPECT_EQ(Call(control, u"PlayWaveFileEx", {Arg(u"y.mp3"), Arg(u"f2"), Arg(u"g2")}), S_OK);
    });
    page.script.Define("g2", [&] {
        codesSeen.push_back(CallShort(control, u"GetPlayErrorCode"));
        namesSeen.push_back(std::string(Ctrl(control)->m_strFunc1) + "/" +
                            std::string(Ctrl(control)->m_strFunc2));
    });
    SetSite(control, &page.site);
    ASSERT_EQ(FailPlayCalling(control, u"g"), S_OK);
    EXPECT_EQ(page.script.Calls(), (std::vector<std::string>{"g", "g2"}));
    EXPECT_EQ(codesSeen, (std::vector<short>{1, 1}));
    EXPECT_EQ(namesSeen, (std::vector<std::string>{"f/g", "f2/g2"}));
    // The inner request's names remain after the outer one returns, so the outer request writes
    // nothing back once its callback has run.
    EXPECT_STREQ(Ctrl(control)->m_strFunc1, "f2");
    EXPECT_STREQ(Ctrl(control)->m_strFunc2, "g2");
    std::string log = ReadData("errorDebug.log");
    // y.mp3 is logged while g runs, so this order shows that the failure of x.ogg was logged
    // before g was called.
    EXPECT_LT(log.find("x.ogg"), log.find("y.mp3"));
}

// Each case but the last breaks the walk one step further along: site, container, HTML document,
// script. The last has every step and shows that the same request does reach g.
TEST_F(PageCallback, WithoutTheWholeWayToTheScriptNothingIsCalled) {
    TestScript script;
    script.Define("g");
    TestDocument plainContainer(&script, /*htmlDocument=*/false);
    TestDocument withoutScript(nullptr);
    TestDocument document(&script);
    TestClientSite noContainer(nullptr, nullptr);
    TestClientSite notADocument(&plainContainer, nullptr);
    TestClientSite noScript(&withoutScript, nullptr);
    TestClientSite whole(&document, nullptr);
    struct Case {
        const char* what;
        TestClientSite* site;
        bool called;
    };
    const Case cases[] = {
        {"no client site", nullptr, false},
        {"a site without a container", &noContainer, false},
        {"a container that is no HTML document", &notADocument, false},
        {"a document without a script", &noScript, false},
        {"the whole way", &whole, true},
    };
    for (const Case& c : cases) {
        script.invocations.clear();
        SetSite(control, c.site);
        // A page that cannot be reached is not reported to the caller: the request returns S_OK
        // and only the playback's own failure shows, as code 1.
        ASSERT_EQ(FailPlayCalling(control, u"g"), S_OK) << c.what;
        EXPECT_EQ(script.invocations.size(), c.called ? 1u : 0u) << c.what;
        EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 1) << c.what;
        // Detached before counting, so the control's own reference to the site is gone and every
        // count must be 0. The sites are locals that die before TearDown, so none may stay set
        // when the test ends.
        SetSite(control, nullptr);
        for (const TestDocument* d : {&plainContainer, &withoutScript, &document})
            EXPECT_EQ(d->Refs(), 0u) << c.what;
        EXPECT_EQ(script.Refs(), 0u) << c.what;
        if (c.site) {
            EXPECT_EQ(c.site->Refs(), 0u) << c.what;
        }
    }
}

TEST_F(PageCallback, FullBrowserAsksTheTopLevelBrowserForFullScreenWithOne) {
    SetSite(control, &page.site);
    ASSERT_EQ(Call(control, u"FullBrowser"), S_OK);
    // The browser is reached in two steps: the site is asked for the top-level browser as a
    // service provider, and that provider is asked for the web browser itself.
    ASSERT_EQ(page.site.requests.size(), 1u);
    EXPECT_EQ(page.site.requests[0].service, SID_STopLevelBrowser);
    EXPECT_EQ(page.site.requests[0].iid, IID_IServiceProvider);
    ASSERT_EQ(page.topLevel.requests.size(), 1u);
    EXPECT_EQ(page.topLevel.requests[0].service, SID_SWebBrowserApp);
    EXPECT_EQ(page.topLevel.requests[0].iid, IID_IWebBrowser2);
    // The value passed is a plain 1 and not VARIANT_TRUE, which is -1.
    EXPECT_EQ(page.browser.fullScreenRequests, std::vector<VARIANT_BOOL>{1});
    EXPECT_TRUE(page.browser.fullScreen);
    // A second request leaves the browser in full screen.
    ASSERT_EQ(Call(control, u"FullBrowser"), S_OK);
    // The request is sent again with the same value: the control neither toggles nor remembers
    // that it has asked before.
    EXPECT_EQ(page.browser.fullScreenRequests, (std::vector<VARIANT_BOOL>{1, 1}));
    EXPECT_TRUE(page.browser.fullScreen);
    EXPECT_EQ(page.topLevel.Refs(), 0u);
    EXPECT_EQ(page.browser.Refs(), 0u);
    EXPECT_EQ(page.site.Refs(), 1u);
}

TEST_F(PageCallback, FullBrowserWithoutABrowserServiceDoesNothing) {
    TestWebBrowser browser;
    TestTopLevelBrowser withoutBrowser(nullptr);
    TestTopLevelBrowser topLevel(&browser);
    TestClientSite noServices(nullptr, &topLevel, /*services=*/false);
    TestClientSite noTopLevel(nullptr, nullptr);
    TestClientSite noWebBrowser(nullptr, &withoutBrowser);
    struct Case {
        const char* what;
        TestClientSite* site;
    };
    const Case cases[] = {
        {"no client site", nullptr},
        {"a site without services", &noServices},
        {"no top-level browser", &noTopLevel},
        {"a top-level browser without a web browser", &noWebBrowser},
    };
    for (const Case& c : cases) {
        SetSite(control, c.site);
        ASSERT_EQ(Call(control, u"FullBrowser"), S_OK) << c.what;
        // These sites are locals too, so each is detached before the next case and before the test
        // returns.
        SetSite(control, nullptr);
        if (c.site) {
            EXPECT_EQ(c.site->Refs(), 0u) << c.what;
        }
    }
    // This browser can be reached only through the site that offers no services, so a recorded
    // request would mean the control got past that refusal.
    EXPECT_TRUE(browser.fullScreenRequests.empty());
    EXPECT_EQ(withoutBrowser.Refs(), 0u);
    EXPECT_EQ(topLevel.Refs(), 0u);
    // Only the last case gets as far as this provider, and it is asked once.
    EXPECT_EQ(withoutBrowser.requests.size(), 1u);
}

TEST_F(PageCallback, WindowMessagesWithoutAPlaybackOrCaptureDoNothing) {
    page.script.Define("f");
    page.script.Define("g");
    SetSite(control, &page.site);
    // Both names are stored and defined in the page, so a message wrongly taken for the end of a
    // playback or capture would have a function to call and would show up below.
    ASSERT_EQ(Call(control, u"CompelWaveIn", {Arg(u"f"), Arg(u"g")}), S_OK);
    // The site has no in-place support: the control gets a hidden window for its messages.
    ASSERT_EQ(Ctrl(control)->DoVerb(OLEIVERB_INPLACEACTIVATE), S_OK);
    HWND window = Ctrl(control)->m_hWnd;
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* what;
        UINT message;
        LPARAM lParam;
    };
    WAVEHDR header{};
    const Case cases[] = {
        {"graph notification", WM_USER + 13, 0},
        {"graph notification again", WM_USER + 13, 0},
        {"returned capture buffer", MM_WIM_DATA, reinterpret_cast<LPARAM>(&header)},
    };
    // Each message is delivered twice, once posted and dispatched from the queue and once sent
    // straight to the window, and both ways must be ignored.
    for (const Case& c : cases) {
        ASSERT_TRUE(PostMessageA(window, c.message, 0, c.lParam)) << c.what;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        EXPECT_EQ(SendMessageA(window, c.message, 0, c.lParam), 0) << c.what;
    }
    EXPECT_TRUE(page.script.Calls().empty());
    EXPECT_FALSE(Ctrl(control)->m_bPlaying);
    EXPECT_FALSE(Ctrl(control)->m_bRecording);
    // No play request was made in this test, so the code is still 0 and the stray notifications
    // did not turn it into a failure.
    EXPECT_EQ(CallShort(control, u"GetPlayErrorCode"), 0);
    // The activation is undone here, before TearDown expects the last Release to return 0.
    IOleObject* object = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    object->Release();
}

} // namespace
