/*
 * Checks that a critical section counts its owner's entries and admits another thread only after
 * as many leaves.
 */
#include "win32/Sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CriticalSection, TryEnterSucceedsForTheOwnerAndFailsForOthers) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    ASSERT_TRUE(TryEnterCriticalSection(&cs));
    EXPECT_TRUE(TryEnterCriticalSection(&cs)); // the owner counts again
    EXPECT_EQ(cs.RecursionCount, 2);
    // Ownership belongs to a thread, so an outsider's attempt needs its own thread, joined before
    // the next step.
    std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
    LeaveCriticalSection(&cs);
    std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
    LeaveCriticalSection(&cs);
    EXPECT_EQ(cs.OwningThread, 0u);
    std::thread([&] {
        ASSERT_TRUE(TryEnterCriticalSection(&cs));
        LeaveCriticalSection(&cs);
    }).join();
    DeleteCriticalSection(&cs);
}

} // namespace
