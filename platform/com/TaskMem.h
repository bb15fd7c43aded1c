// COM task memory: blocks whose ownership crosses an interface.
#pragma once

#include "win32/Types.h"

extern "C" {
LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);
}

namespace platform::testing {
// Makes the k-th task-memory allocation (or reallocation) from now fail (k >= 1); 0 disarms.
void FailTaskMemAllocation(int k);
// Task-memory allocations still to come before the armed failure: 0 once it has happened (or
// when none is armed).
int PendingTaskMemFailure();
// Task-memory blocks currently allocated (for leak checks in tests).
long TaskMemOutstanding();
} // namespace platform::testing
