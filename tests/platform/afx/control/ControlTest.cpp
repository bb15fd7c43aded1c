// COleControl: interfaces, in-place activation and its window, messages, painting and
// persistence.
#include "ControlTestSupport.h"
#include "platform/afx/RecordingUiService.h"

#include "win32/Gdi.h"
#include "win32/Thread.h"
#include "win32/UiService.h"
#include "win32/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using testsupport::ControlTest;
using testsupport::TestSite;

const COLORREF kWhite = 0x00FFFFFF;

// Posts TESTCTRL_NOTIFY with `wParam` to the window and dispatches it; the dispatch's result.
LRESULT DispatchOne(HWND hwnd, WPARAM wParam) {
    EXPECT_TRUE(PostMessageA(hwnd, TESTCTRL_NOTIFY, wParam, 0));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == TESTCTRL_NOTIFY)
            return DispatchMessageA(&msg);
        DispatchMessageA(&msg);
    }
    ADD_FAILURE() << "the message did not arrive";
    return -1;
}

HWND MakeParentWindow(int width, int height) {
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ControlTestParent";
        return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExA(0, "ControlTestParent", "parent", WS_VISIBLE, 0, 0, width, height,
                           nullptr, nullptr, nullptr, nullptr);
}

TEST_F(ControlTest, AnswersItsInterfacesAsOneObject) {
    struct Case {
        const char* name;
        const IID* iid;
        bool offered;
    };
    const Case cases[] = {
        {"primary dispatch", &DIID_DTestCtrl, true},
        {"IOleObject", &IID_IOleObject, true},
        {"IOleInPlaceObject", &IID_IOleInPlaceObject, true},
        {"IOleInPlaceActiveObject", &IID_IOleInPlaceActiveObject, true},
        {"IOleControl", &IID_IOleControl, true},
        {"IViewObject2", &IID_IViewObject2, true},
        {"IPersistStreamInit", &IID_IPersistStreamInit, true},
        {"IPersistPropertyBag", &IID_IPersistPropertyBag, true},
        {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages, true},
        {"IProvideClassInfo2", &IID_IProvideClassInfo2, true},
        {"IConnectionPointContainer", &IID_IConnectionPointContainer, true},
        {"event interface (not a sink)", &DIID_DTestCtrlEvents, false},
        {"IStream", &IID_IStream, false},
    };
    IUnknown* identity = Query<IUnknown>(IID_IUnknown);
    ASSERT_NE(identity, nullptr);
    for (const Case& c : cases) {
        IUnknown* p = Query<IUnknown>(*c.iid);
        EXPECT_EQ(p != nullptr, c.offered) << c.name;
        if (!p)
            continue;
        IUnknown* back = nullptr;
        ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back, identity) << c.name;
        back->Release();
        p->Release();
    }
    identity->Release();
}

TEST_F(ControlTest, ReportsItsClassStatusPagesAndNoConnectionPoints) {
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    ASSERT_NE(object, nullptr);
    DWORD status = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, static_cast<DWORD>(OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE |
                                         OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
                                         OLEMISC_SETCLIENTSITEFIRST));
    CLSID clsid{};
    EXPECT_EQ(object->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestCtrl);
    object->Release();

    ISpecifyPropertyPages* pages = Query<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    ASSERT_NE(pages, nullptr);
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    ASSERT_EQ(ids.cElems, 1u);
    EXPECT_EQ(ids.pElems[0], CLSID_TestPropPage);
    CoTaskMemFree(ids.pElems);
    pages->Release();

    IConnectionPointContainer* points =
        Query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ASSERT_NE(points, nullptr);
    IConnectionPoint* point = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(points->FindConnectionPoint(DIID_DTestCtrlEvents, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    IEnumConnectionPoints* all = nullptr;
    ASSERT_EQ(points->EnumConnectionPoints(&all), S_OK);
    ULONG fetched = 7;
    EXPECT_EQ(all->Next(1, &point, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    all->Release();
    points->Release();

    IProvideClassInfo2* classInfo = Query<IProvideClassInfo2>(IID_IProvideClassInfo2);
    ASSERT_NE(classInfo, nullptr);
    GUID events{};
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    EXPECT_EQ(events, DIID_DTestCtrlEvents);
    classInfo->Release();
}

TEST_F(ControlTest, ClientSiteIsHeldUntilReplaced) {
    TestSite site(nullptr, RECT{0, 0, 10, 10});
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    ASSERT_EQ(object->SetClientSite(&site), S_OK);
    EXPECT_EQ(Control()->m_pClientSite, static_cast<IOleClientSite*>(&site));
    EXPECT_EQ(site.Refs(), 1u);
    IOleClientSite* got = nullptr;
    ASSERT_EQ(object->GetClientSite(&got), S_OK);
    EXPECT_EQ(got, static_cast<IOleClientSite*>(&site));
    got->Release();
    ASSERT_EQ(object->SetClientSite(nullptr), S_OK);
    EXPECT_EQ(site.Refs(), 0u);
    EXPECT_EQ(Control()->m_pClientSite, nullptr);
    object->Release();
}

TEST_F(ControlTest, InPlaceActivationMakesAChildWindowOnTheActivatingThread) {
    // The container's thread activates the control; another thread posts to its window.
    std::atomic<HWND> controlWindow{nullptr};
    std::atomic<bool> finished{false};
    DWORD activatingThread = 0;
    std::vector<std::string> siteEvents;
    std::thread container([&] {
        struct Finish {
            std::atomic<bool>& flag;
            ~Finish() { flag = true; }
        } finish{finished};
        CoInitialize(nullptr);
        activatingThread = GetCurrentThreadId();
        HWND parent = MakeParentWindow(300, 200);
        ASSERT_NE(parent, nullptr);
        {
            TestSite site(parent, RECT{10, 20, 110, 70});
            IOleObject* object = Query<IOleObject>(IID_IOleObject);
            ASSERT_EQ(object->SetClientSite(&site), S_OK);
            ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, parent, nullptr),
                      S_OK);
            HWND hwnd = Control()->m_hWnd;
            ASSERT_NE(hwnd, nullptr);
            EXPECT_EQ(GetParent(hwnd), parent);
            EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
            RECT rect{};
            GetWindowRect(hwnd, &rect);
            EXPECT_EQ(rect.right - rect.left, 100);
            EXPECT_EQ(rect.bottom - rect.top, 50);
            IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(IID_IOleInPlaceObject);
            HWND reported = nullptr;
            EXPECT_EQ(inPlace->GetWindow(&reported), S_OK);
            EXPECT_EQ(reported, hwnd);
            controlWindow = hwnd;
            EXPECT_TRUE(
                platform::RunModalLoopUntil([&] { return TheTestCtrlLog().notifyThread != 0; }));
            EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
            EXPECT_FALSE(IsWindow(hwnd));
            EXPECT_EQ(Control()->m_hWnd, nullptr);
            inPlace->Release();
            object->SetClientSite(nullptr);
            object->Release();
            siteEvents = site.events;
        }
        DestroyWindow(parent);
        CoUninitialize();
    });
    while (!controlWindow && !finished)
        std::this_thread::yield();
    if (controlWindow) {
        EXPECT_TRUE(PostMessageA(controlWindow, TESTCTRL_NOTIFY, 5, 9));
    }
    container.join();
    EXPECT_EQ(Log().notifyThread, activatingThread);
    EXPECT_EQ(Log().notifyWParam, 5u);
    EXPECT_EQ(Log().notifyLParam, 9);
    EXPECT_EQ(siteEvents, (std::vector<std::string>{"OnInPlaceActivate", "OnInPlaceDeactivate"}));
}

TEST_F(ControlTest, ASiteWithoutInPlaceSupportGetsAHiddenMessageWindow) {
    TestSite site(nullptr, RECT{0, 0, 1, 1}, /*withInPlace=*/false);
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    ASSERT_EQ(object->SetClientSite(&site), S_OK);
    ASSERT_EQ(Control()->DoVerb(OLEIVERB_SHOW), S_OK);
    HWND hwnd = Control()->m_hWnd;
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
    ASSERT_TRUE(PostMessageA(hwnd, TESTCTRL_NOTIFY, 1, 2));
    MSG msg;
    while (Log().notifyThread == 0 && GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    EXPECT_EQ(Log().notifyLParam, 2);
    EXPECT_EQ(site.events, std::vector<std::string>{"ShowObject"});
    // Closing leaves in-place activity and destroys the window.
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(IsWindow(hwnd));
    object->SetClientSite(nullptr);
    object->Release();
}

TEST_F(ControlTest, AnExceptionInAMessageHandlerEndsTheMessageAndIsReported) {
    RecordingUiService ui;
    TestSite site(nullptr, RECT{0, 0, 1, 1}, /*withInPlace=*/false);
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    ASSERT_EQ(object->SetClientSite(&site), S_OK);
    ASSERT_EQ(Control()->DoVerb(OLEIVERB_SHOW), S_OK);
    HWND hwnd = Control()->m_hWnd;
    ASSERT_NE(hwnd, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DispatchOne(hwnd, TESTCTRL_NOTIFY_OUT_OF_MEMORY), 0);
    EXPECT_EQ(DispatchOne(hwnd, TESTCTRL_NOTIFY_FAULT), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "sonavel: the control's window procedure failed: a fault of the handler\n");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Out of memory.");
    // The window still handles its messages.
    EXPECT_EQ(DispatchOne(hwnd, 7), 0);
    EXPECT_EQ(Log().notifyWParam, 7u);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    object->SetClientSite(nullptr);
    object->Release();
}

TEST_F(ControlTest, UnknownVerbsAreRefusedOrRunAsThePrimaryVerb) {
    TestSite site(nullptr, RECT{0, 0, 1, 1}, false);
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    ASSERT_EQ(object->SetClientSite(&site), S_OK);
    EXPECT_EQ(object->DoVerb(-42, nullptr, &site, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(Control()->m_hWnd, nullptr);
    EXPECT_EQ(object->DoVerb(42, nullptr, &site, 0, nullptr, nullptr), OLEOBJ_S_INVALIDVERB);
    EXPECT_NE(Control()->m_hWnd, nullptr);
    EXPECT_EQ(object->DoVerb(OLEIVERB_DISCARDUNDOSTATE, nullptr, &site, 0, nullptr, nullptr), S_OK);
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
}

TEST_F(ControlTest, DrawPaintsTheBoundsWhiteAndNothingElse) {
    IViewObject2* view = Query<IViewObject2>(IID_IViewObject2);
    ASSERT_NE(view, nullptr);
    HDC dc = platform::CreateSurfaceDC(40, 30);
    ASSERT_NE(dc, nullptr);
    RECTL bounds{5, 4, 25, 20};
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                         nullptr, 0),
              S_OK);
    int white = 0, other = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            bool inside = x >= 5 && x < 25 && y >= 4 && y < 20;
            COLORREF pixel = platform::SurfacePixel(dc, x, y);
            EXPECT_EQ(pixel, inside ? kWhite : 0u) << x << "," << y;
            (pixel == kWhite ? white : other)++;
        }
    }
    EXPECT_EQ(white, 20 * 16);
    EXPECT_EQ(
        view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
        DV_E_DVASPECT);
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr,
                         nullptr, 0),
              E_INVALIDARG);
    DeleteDC(dc);
    view->Release();
}

TEST_F(ControlTest, PaintMessagesDrawTheWindowWhite) {
    HWND parent = MakeParentWindow(200, 100);
    TestSite site(parent, RECT{30, 10, 90, 50});
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    ASSERT_EQ(object->SetClientSite(&site), S_OK);
    ASSERT_EQ(Control()->DoVerb(OLEIVERB_INPLACEACTIVATE), S_OK);
    HWND hwnd = Control()->m_hWnd;
    ASSERT_NE(hwnd, nullptr);
    UpdateWindow(hwnd);
    HDC dc = GetDC(hwnd);
    EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(dc, 59, 39), kWhite);
    ReleaseDC(hwnd, dc);
    // Moving the control resizes its window.
    IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(IID_IOleInPlaceObject);
    RECT moved{0, 0, 20, 10};
    EXPECT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 20);
    EXPECT_EQ(client.bottom, 10);
    inPlace->Release();
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
    DestroyWindow(parent);
}

TEST_F(ControlTest, ReleasingTheLastReferenceDestroysAnActiveControlAndItsWindow) {
    TestSite site(nullptr, RECT{0, 0, 1, 1}, false);
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    object->SetClientSite(&site);
    Control()->DoVerb(OLEIVERB_INPLACEACTIVATE);
    HWND hwnd = Control()->m_hWnd;
    ASSERT_TRUE(IsWindow(hwnd));
    object->Release();
    ASSERT_EQ(Dispatch()->Release(), 0u);
    ReleaseDispatchForTest();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(site.Refs(), 0u);
    EXPECT_EQ(Log().calls, std::vector<std::string>{"destroyed"});
}

} // namespace
