/*
 * Allocates COM task memory on the C heap and keeps two atomic counters beside it. One counts live
 * blocks, so a block must come and go through these functions for the count to hold. The other
 * lets a test make a chosen allocation fail; resizing a live block passes that switch too but
 * leaves the block count alone.
 */
#include "com/TaskMem.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> g_outstanding{0};
// Allocations left until the armed failure (0: disarmed).
std::atomic<int> g_failCountdown{0};

// Counts one allocation against the failure switch; true when this one is to fail.
bool ShouldFail() {
    int left = g_failCountdown.load(std::memory_order_relaxed);
    // With 2 armed, the first call swaps 2 for 1 and passes, the second swaps 1 for 0 and fails. A
    // lost race reloads left and tries again.
    while (left > 0) {
        if (g_failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}
} // namespace

extern "C" LPVOID CoTaskMemAlloc(SIZE_T size) {
    if (ShouldFail())
        return nullptr;
    // At least one byte is requested, so null means failure even for size 0.
    void* block = std::malloc(size ? size : 1);
    if (block)
        g_outstanding.fetch_add(1, std::memory_order_relaxed);
    return block;
}

extern "C" LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
    if (!block)
        return CoTaskMemAlloc(size);
    if (size == 0) {
        CoTaskMemFree(block);
        return nullptr;
    }
    // On failure the old block stays allocated and counted, still the caller's to free.
    if (ShouldFail())
        return nullptr;
    return std::realloc(block, size);
}

extern "C" void CoTaskMemFree(LPVOID block) {
    if (!block)
        return;
    g_outstanding.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

namespace platform::testing {
void FailTaskMemAllocation(int k) {
    g_failCountdown.store(k > 0 ? k : 0);
}
int PendingTaskMemFailure() {
    return g_failCountdown.load();
}
long TaskMemOutstanding() {
    return g_outstanding.load();
}
} // namespace platform::testing
