#include "ThrowingHeap.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SONAVEL_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SONAVEL_SANITIZED_HEAP 1
#endif
#endif

namespace {
// Allocations left until the armed failure (0: disarmed).
std::atomic<int> g_failCountdown{0};

[[maybe_unused]] bool ShouldFail() {
    int left = g_failCountdown.load(std::memory_order_relaxed);
    while (left > 0) {
        if (g_failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}
} // namespace

#ifndef SONAVEL_SANITIZED_HEAP
// The replaceable global allocation functions, as the standard library's own: malloc, the new
// handler while one is set, else std::bad_alloc. Every other form (new[], the nothrow forms,
// the deletes) is the library's, which comes here or frees with free().
void* operator new(std::size_t size) {
    if (ShouldFail())
        throw std::bad_alloc();
    for (;;) {
        if (void* p = std::malloc(size ? size : 1))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}
#endif

namespace testsupport {

bool ThrowingHeapCanFail() {
#ifdef SONAVEL_SANITIZED_HEAP
    return false;
#else
    return true;
#endif
}

void FailThrowingAllocation(int k) {
    g_failCountdown.store(k > 0 ? k : 0);
}

int PendingThrowingFailure() {
    return g_failCountdown.load();
}

} // namespace testsupport
