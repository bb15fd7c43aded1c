#include "com/Alloc.h"

#include <atomic>
#include <cstdint>

namespace {
// Allocations left until the armed failure (0: disarmed).
std::atomic<int> g_failCountdown{0};

bool ShouldFail() {
    int left = g_failCountdown.load(std::memory_order_relaxed);
    while (left > 0) {
        if (g_failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}

// No object can be larger than half the address space; such requests fail without asking the
// heap (which, under a sanitizer, would report them instead of returning null).
constexpr std::size_t kLargestObject = static_cast<std::size_t>(PTRDIFF_MAX);
} // namespace

void* operator new(std::size_t size, const platform::nothrow_t&) noexcept {
    if (ShouldFail() || size > kLargestObject)
        return nullptr;
    return ::operator new(size, std::nothrow);
}

void* operator new[](std::size_t size, const platform::nothrow_t&) noexcept {
    if (ShouldFail() || size > kLargestObject)
        return nullptr;
    return ::operator new[](size, std::nothrow);
}

void operator delete(void* p, const platform::nothrow_t&) noexcept {
    ::operator delete(p);
}

void operator delete[](void* p, const platform::nothrow_t&) noexcept {
    ::operator delete[](p);
}

namespace platform::testing {
void FailNoThrowAllocation(int k) {
    g_failCountdown.store(k > 0 ? k : 0);
}
int PendingNoThrowFailure() {
    return g_failCountdown.load();
}
} // namespace platform::testing
