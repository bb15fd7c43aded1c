/*
 * Checks the task memory functions and the non-throwing operator new, together with the switches
 * that make a chosen allocation fail. Tests arm a switch with a number k, allocate, and look at
 * which call returned null. TaskMemOutstanding gives the number of live task blocks, so the tests
 * compare it before and after. The switches are process-wide, and the fixture disarms both after
 * each test.
 */
#include "com/Alloc.h"
#include "com/TaskMem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::testing::FailNoThrowAllocation;
using platform::testing::FailTaskMemAllocation;
using platform::testing::TaskMemOutstanding;

// Serves both suites through the aliases below, which only give the tests separate suite names.
// Passing 0 disarms a switch that a test set but did not use up.
class Switches : public ::testing::Test {
protected:
    void TearDown() override {
        FailTaskMemAllocation(0);
        FailNoThrowAllocation(0);
    }
};

using TaskMem = Switches;
using NoThrowNew = Switches;

TEST_F(TaskMem, AllocReallocFreeKeepContentsAndBalanceTheCount) {
    long before = TaskMemOutstanding();
    auto* block = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 4);
    EXPECT_EQ(TaskMemOutstanding(), before + 1);
    // Growing from 4 bytes to 1 MiB may move the block, so the old pointer is replaced. It remains
    // one block, and the count does not change.
    block = static_cast<char*>(CoTaskMemRealloc(block, 1 << 20));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    EXPECT_EQ(TaskMemOutstanding(), before + 1);
    CoTaskMemFree(block);
    EXPECT_EQ(TaskMemOutstanding(), before);

    // Realloc of null allocates; realloc to zero frees; a zero-size allocation is a block.
    void* fresh = CoTaskMemRealloc(nullptr, 8);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(CoTaskMemRealloc(fresh, 0), nullptr);
    void* empty = CoTaskMemAlloc(0);
    // A zero-size allocation must be distinguishable from failure, so it is non-null and has to be
    // freed like the others.
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(TaskMemOutstanding(), before);
}

TEST_F(TaskMem, SwitchFailsExactlyTheKthAllocationFromNow) {
    for (int k = 1; k <= 3; ++k) {
        // Arming restarts the count from this point. With k = 2, the first allocation succeeds,
        // the second returns null, and the third to fifth succeed because the switch fires once.
        FailTaskMemAllocation(k);
        std::vector<void*> blocks;
        for (int i = 1; i <= 5; ++i) {
            void* block = CoTaskMemAlloc(16);
            EXPECT_EQ(block == nullptr, i == k) << "k=" << k << " i=" << i;
            blocks.push_back(block);
        }
        for (void* block : blocks)
            CoTaskMemFree(block);
    }
}

TEST_F(TaskMem, FailedReallocLeavesTheBlockIntact) {
    long before = TaskMemOutstanding();
    auto* block = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "xyz", 4);
    FailTaskMemAllocation(1);
    // Reallocation counts as an allocation for the switch. Null here means that the old block is
    // still owned, so the result must not be stored over the block pointer, or the block would
    // leak.
    EXPECT_EQ(CoTaskMemRealloc(block, 64), nullptr);
    EXPECT_STREQ(block, "xyz");
    EXPECT_EQ(TaskMemOutstanding(), before + 1);
    CoTaskMemFree(block);
    EXPECT_EQ(TaskMemOutstanding(), before);
}

TEST_F(TaskMem, SwitchAndCountHoldAcrossThreads) {
    long before = TaskMemOutstanding();
    // Four threads make 400 allocations in total, and exactly one of them is the 50th. An
    // unsynchronised counter could fail none or several.
    FailTaskMemAllocation(50);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                void* block = CoTaskMemAlloc(32);
                if (!block)
                    ++failures;
                CoTaskMemFree(block);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(TaskMemOutstanding(), before);
}

// Counts objects whose constructor finished. The throw comes before the increment, and no
// destructor runs for an unfinished object, so a failed construction leaves alive unchanged.
struct Tracked {
    static inline int alive = 0;
    explicit Tracked(bool fail) {
        if (fail)
            throw std::runtime_error("constructor failed");
        ++alive;
    }
    ~Tracked() { --alive; }
    char payload[64];
};

TEST_F(NoThrowNew, SwitchFailsTheKthObjectAndArrays) {
    // The objects are allocations one and two, so the second fails; the array is the third and
    // succeeds. The array form shares the same counter.
    FailNoThrowAllocation(2);
    Tracked* first = new (platform::nothrow) Tracked(false);
    Tracked* second = new (platform::nothrow) Tracked(false);
    auto* array = new (platform::nothrow) int[16];
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(array, nullptr);
    EXPECT_EQ(Tracked::alive, 1) << "no constructor ran for the failed allocation";
    delete first;
    delete[] array;

    FailNoThrowAllocation(1);
    EXPECT_EQ(new (platform::nothrow) int[4], nullptr);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(NoThrowNew, ImpossibleSizeReturnsNullInsteadOfThrowing) {
    // Calls the operator functions directly to pass a byte count that cannot be met. The result
    // must be null, not std::bad_alloc.
    std::size_t huge = SIZE_MAX - 16;
    EXPECT_EQ(operator new(huge, platform::nothrow), nullptr);
    EXPECT_EQ(operator new[](huge, platform::nothrow), nullptr);
}

TEST_F(NoThrowNew, ThrowingConstructorFreesItsStorage) {
    // The matching placement delete releases the block (a leak here fails the asan preset).
    EXPECT_THROW((void)new (platform::nothrow) Tracked(true), std::runtime_error);
    EXPECT_EQ(Tracked::alive, 0);
}

} // namespace
