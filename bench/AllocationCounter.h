// Counts every heap allocation of the process (malloc, calloc, realloc and all that is built on
// them: operator new, task memory), so a benchmark can show that its loop allocates nothing.
#pragma once

#include <cstdint>

namespace bench {
uint64_t HeapAllocations();
} // namespace bench
