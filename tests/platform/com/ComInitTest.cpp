/*
 * Checks how COM initialisation is counted per thread and how the threading model is fixed by the
 * first successful call. Every test body runs on its own thread through OnFreshThread, and
 * ComInitCount reads the count of the calling thread. Successful calls are paired with
 * CoUninitialize, and the count is checked between the steps.
 */
#include "com/ComInit.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each test runs its calls on a fresh thread so no apartment leaks between tests.
template <class F> void OnFreshThread(F body) {
    // Joining before returning keeps the locals captured by reference alive while the body runs,
    // and orders its checks before the caller's next step.
    std::thread thread(body);
    thread.join();
}

TEST(ComInit, FurtherInitialisationsInTheSameModelAreCounted) {
    OnFreshThread([] {
        EXPECT_EQ(platform::ComInitCount(), 0);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // The extra flag does not change the model, so this joins the apartment that CoInitialize
        // entered. S_FALSE is still a success and raises the count to 2, so it needs its own
        // CoUninitialize.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE),
                  S_FALSE);
        EXPECT_EQ(platform::ComInitCount(), 2);
        CoUninitialize();
        EXPECT_EQ(platform::ComInitCount(), 1);
        CoUninitialize();
        EXPECT_EQ(platform::ComInitCount(), 0);
        // Once left, the thread may enter the other model.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(ComInit, AnotherModelIsRefusedAndNotCounted) {
    struct Case {
        DWORD first, second;
    } cases[] = {{COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED},
                 {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}};
    for (const Case& c : cases) {
        OnFreshThread([&] {
            EXPECT_EQ(CoInitializeEx(nullptr, c.first), S_OK);
            // A refused call adds nothing to the count, so the single CoUninitialize below takes
            // it from 1 to 0.
            EXPECT_EQ(CoInitializeEx(nullptr, c.second), RPC_E_CHANGED_MODE);
            EXPECT_EQ(platform::ComInitCount(), 1);
            CoUninitialize();
            EXPECT_EQ(platform::ComInitCount(), 0);
        });
    }
}

TEST(ComInit, CountsBelongToEachThread) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // The inner thread starts at 0 and enters the other model while the outer one is still
        // initialised. Its calls must leave the outer count at 1.
        OnFreshThread([] {
            EXPECT_EQ(platform::ComInitCount(), 0);
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            CoUninitialize();
        });
        EXPECT_EQ(platform::ComInitCount(), 1);
        CoUninitialize();
    });
}

TEST(ComInit, UnbalancedUninitialiseAndBadArgumentsChangeNothing) {
    OnFreshThread([] {
        // With nothing to undo, the count stays at 0 instead of going negative, which would upset
        // the next initialisation.
        CoUninitialize();
        EXPECT_EQ(platform::ComInitCount(), 0);
        int reserved = 0;
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
        EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
        EXPECT_EQ(platform::ComInitCount(), 0);
    });
}

} // namespace
