#include "GraphTestSupport.h"

#include "com/Alloc.h"
#include "graph/EventQueue.h"
#include "graph/VfwErrors.h"
#include "win32/Sync.h"
#include "win32/Thread.h"
#include "win32/Window.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace graphtest;

const UINT kGraphMessage = WM_USER + 13;

class GraphEventsTest : public testsupport::TempRootTest {
protected:
    RendererRegistration m_renderer;
};

// What reached the notify window's procedure.
struct WindowLog {
    int messages = 0;
    bool otherThread = false;
    LPARAM lastParam = 0;
    std::vector<LONG> events;
    IMediaEventEx* graphEvents = nullptr;
};
WindowLog* g_log = nullptr;
DWORD g_windowThread = 0;

LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kGraphMessage)
        return DefWindowProcA(window, message, wParam, lParam);
    ++g_log->messages;
    g_log->otherThread |= GetCurrentThreadId() != g_windowThread;
    g_log->lastParam = lParam;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (g_log->graphEvents->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        g_log->events.push_back(code);
        g_log->graphEvents->FreeEventParams(code, p1, p2);
    }
    return 0;
}

TEST_F(GraphEventsTest, CompletionArrivesOnceAsAMessageOnTheNotifyWindowsThread) {
    Playback playback(MakeWav(WavSpec{}, PcmPattern(30000)));
    ASSERT_EQ(playback.Render(), S_OK);
    WindowLog log;
    log.graphEvents = playback.events;
    g_log = &log;

    HANDLE windowReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    std::thread owner([&] {
        g_windowThread = GetCurrentThreadId();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = NotifyProc;
        windowClass.lpszClassName = "GraphNotifyTest";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "GraphNotifyTest", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
        SetEvent(windowReady);
        MSG msg;
        // Pump until completion is seen and the graph stopped, then take what is left.
        bool done = false;
        while (!done) {
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&msg);
                continue;
            }
            done = WaitForSingleObject(stopped, 5) == WAIT_OBJECT_0;
        }
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        DestroyWindow(window);
        UnregisterClassA("GraphNotifyTest", nullptr);
    });
    ASSERT_EQ(WaitForSingleObject(windowReady, 5000), WAIT_OBJECT_0);
    ASSERT_EQ(playback.events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphMessage, 77),
              S_OK);
    ASSERT_EQ(playback.control->Run(), S_OK);
    LONG completion = 0;
    EXPECT_EQ(playback.events->WaitForCompletion(5000, &completion), S_OK);
    EXPECT_EQ(completion, EC_COMPLETE);
    EXPECT_EQ(playback.control->Stop(), S_OK);
    SetEvent(stopped);
    owner.join();
    CloseHandle(windowReady);
    CloseHandle(stopped);
    g_log = nullptr;

    EXPECT_EQ(log.events, std::vector<LONG>{EC_COMPLETE});
    EXPECT_EQ(log.messages, 1);
    EXPECT_FALSE(log.otherThread);
    EXPECT_EQ(log.lastParam, 77);
}

TEST_F(GraphEventsTest, WithoutAWindowOrWithNotificationOffNothingIsPosted) {
    struct Case {
        const char* what;
        OAHWND window;
        LONG flags;
    };
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "GraphQuietTest";
    RegisterClassA(&windowClass);
    HWND here =
        CreateWindowExA(0, "GraphQuietTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(here, nullptr);
    const Case cases[] = {
        {"no window", 0, 0},
        {"notification off", reinterpret_cast<OAHWND>(here), AM_MEDIAEVENT_NONOTIFY},
    };
    for (const Case& c : cases) {
        Playback playback(MakeWav(WavSpec{}, PcmPattern(3000)));
        ASSERT_EQ(playback.Render(), S_OK);
        EXPECT_EQ(playback.events->SetNotifyWindow(c.window, kGraphMessage, 0), S_OK) << c.what;
        EXPECT_EQ(playback.events->SetNotifyFlags(c.flags), S_OK) << c.what;
        LONG flags = -1;
        EXPECT_EQ(playback.events->GetNotifyFlags(&flags), S_OK);
        EXPECT_EQ(flags, c.flags);
        ASSERT_EQ(playback.control->Run(), S_OK);
        EXPECT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000)) << c.what;
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, kGraphMessage, kGraphMessage, PM_REMOVE)) << c.what;
        playback.control->Stop();
        EXPECT_EQ(playback.events->SetNotifyFlags(2), E_INVALIDARG);
    }
    DestroyWindow(here);
    UnregisterClassA("GraphQuietTest", nullptr);
}

TEST_F(GraphEventsTest, GetEventWithoutWaitingAndTheEventHandle) {
    Playback playback(MakeWav(WavSpec{}, PcmPattern(3000)));
    ASSERT_EQ(playback.Render(), S_OK);
    OAEVENT handle = 0;
    ASSERT_EQ(playback.events->GetEventHandle(&handle), S_OK);
    HANDLE event = reinterpret_cast<HANDLE>(handle);
    LONG code = -1;
    LONG_PTR p1 = -1, p2 = -1;
    EXPECT_EQ(playback.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    LONG completion = 0;
    EXPECT_EQ(playback.events->WaitForCompletion(0, &completion), VFW_E_WRONG_STATE);

    ASSERT_EQ(playback.control->Run(), S_OK);
    ASSERT_EQ(playback.events->WaitForCompletion(5000, &completion), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0); // set while events are queued
    EXPECT_EQ(playback.events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(p1, S_OK);
    EXPECT_EQ(playback.events->FreeEventParams(code, p1, p2), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(playback.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(playback.events->GetEvent(nullptr, &p1, &p2, 0), E_POINTER);
}

TEST_F(GraphEventsTest, AStreamingFailureGivesErrorAbortThenOneCompletion) {
    Playback playback(MakeWav(WavSpec{}, PcmPattern(300000)));
    ASSERT_EQ(playback.Render(), S_OK);
    CollectingRenderer::Last()->failAfterBytes = 100000;
    ASSERT_EQ(playback.control->Run(), S_OK);
    LONG completion = 0;
    ASSERT_EQ(playback.events->WaitForCompletion(5000, &completion), S_OK);
    EXPECT_EQ(completion, EC_ERRORABORT);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    std::vector<LONG> codes;
    std::vector<LONG_PTR> params;
    ASSERT_EQ(playback.control->Stop(), S_OK); // what came by now is all there is
    while (playback.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        codes.push_back(code);
        params.push_back(p1);
    }
    EXPECT_EQ(codes, (std::vector<LONG>{EC_ERRORABORT, EC_COMPLETE}));
    EXPECT_EQ(params, (std::vector<LONG_PTR>{E_FAIL, E_FAIL}));
}

// The completion's record and the renderers' reports are made when the playback begins: a
// playback that cannot make them does not begin, and one that began still gets its EC_COMPLETE
// when the EC_ERRORABORT before it finds no room.
TEST(EventQueueRoom, TheCompletionIsRecordedWhenThePlaybackBegins) {
    LONG completion = 0;
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        platform::graph::EventQueue queue;
        platform::testing::FailNoThrowAllocation(k);
        EXPECT_EQ(queue.BeginPlayback(1), E_OUTOFMEMORY);
        platform::testing::FailNoThrowAllocation(0);
        EXPECT_EQ(queue.WaitForCompletion(0, &completion), VFW_E_WRONG_STATE);
    }

    platform::graph::EventQueue queue;
    ASSERT_EQ(queue.BeginPlayback(1), S_OK);
    platform::testing::FailNoThrowAllocation(1);
    EXPECT_EQ(queue.Notify(EC_ERRORABORT, E_FAIL, 0), E_OUTOFMEMORY);
    EXPECT_EQ(queue.Notify(EC_ERRORABORT, E_FAIL, 0), S_OK); // the second one has room
    platform::testing::FailNoThrowAllocation(0);
    EXPECT_EQ(queue.WaitForCompletion(0, &completion), S_OK);
    EXPECT_EQ(completion, EC_ERRORABORT);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    std::vector<std::pair<LONG, LONG_PTR>> events;
    while (queue.GetEvent(&code, &p1, &p2, 0) == S_OK)
        events.emplace_back(code, p1);
    EXPECT_EQ(events, (std::vector<std::pair<LONG, LONG_PTR>>{{EC_COMPLETE, E_FAIL},
                                                             {EC_ERRORABORT, E_FAIL}}));
}

// One EC_COMPLETE is queued once every renderer of the playback reported, each counted once, and
// a later playback with more renderers than the last waits for all of them.
TEST(EventQueueRoom, EachRendererIsCountedOnce) {
    platform::graph::EventQueue queue;
    LONG completion = 0;
    for (int renderers : {2, 3}) {
        SCOPED_TRACE(renderers);
        ASSERT_EQ(queue.BeginPlayback(renderers), S_OK);
        for (LONG_PTR renderer = 1; renderer < renderers; ++renderer) {
            EXPECT_EQ(queue.Notify(EC_COMPLETE, S_OK, renderer), S_OK);
            EXPECT_EQ(queue.Notify(EC_COMPLETE, S_OK, renderer), S_OK);
        }
        EXPECT_EQ(queue.WaitForCompletion(0, &completion), E_ABORT);
        EXPECT_EQ(queue.Notify(EC_COMPLETE, S_OK, renderers), S_OK);
        EXPECT_EQ(queue.WaitForCompletion(0, &completion), S_OK);
        queue.EndPlayback();
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        std::vector<LONG> codes;
        while (queue.GetEvent(&code, &p1, &p2, 0) == S_OK)
            codes.push_back(code);
        EXPECT_EQ(codes, std::vector<LONG>{EC_COMPLETE});
    }
}

TEST_F(GraphEventsTest, RunAfterPauseResumesAndCompletesOnce) {
    std::string pcm = PcmPattern(200000);
    Playback playback(MakeWav(WavSpec{}, pcm));
    ASSERT_EQ(playback.Render(), S_OK);
    CollectingRenderer* renderer = CollectingRenderer::Last();
    renderer->holdReceive = true;
    ASSERT_EQ(playback.control->Run(), S_OK);
    ASSERT_TRUE(renderer->WaitUntilHeld(5000));
    ASSERT_EQ(playback.control->Pause(), S_OK);
    ASSERT_EQ(playback.control->Run(), S_OK);
    renderer->LetGo();
    ASSERT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000));
    EXPECT_EQ(renderer->Received(), pcm);
    ASSERT_EQ(playback.control->Stop(), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(playback.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(renderer->EndOfStreams(), 1);
}

} // namespace
