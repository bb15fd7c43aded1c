// The system's non-throwing allocation: `new (platform::nothrow) T(...)` returns null when the
// heap is exhausted (or when a test arms the failure switch) and never throws bad_alloc.
// Objects made this way are freed with a plain delete.
#pragma once

#include <cstddef>
#include <new>

namespace platform {
struct nothrow_t {
    explicit constexpr nothrow_t() = default;
};
inline constexpr nothrow_t nothrow{};
} // namespace platform

void* operator new(std::size_t size, const platform::nothrow_t&) noexcept;
void* operator new[](std::size_t size, const platform::nothrow_t&) noexcept;
// Used only when a constructor throws after the allocation succeeded.
void operator delete(void* p, const platform::nothrow_t&) noexcept;
void operator delete[](void* p, const platform::nothrow_t&) noexcept;

namespace platform::testing {
// Makes the k-th non-throwing allocation from now fail (k >= 1); 0 disarms.
void FailNoThrowAllocation(int k);
// Non-throwing allocations still to come before the armed failure: 0 once it has happened (or
// when none is armed).
int PendingNoThrowFailure();
} // namespace platform::testing
