// A failure switch for the throwing heap (operator new and operator new[]), as
// platform::testing::FailNoThrowAllocation is for the non-throwing one: the test programs of the
// uninstrumented build replace the global operator new with one that can be made to throw
// std::bad_alloc. The sanitizer builds keep their own heap, and the switch is then absent.
#pragma once

namespace testsupport {

// Whether this build can fail the throwing heap.
bool ThrowingHeapCanFail();
// Makes the k-th throwing allocation from now, on any thread, throw std::bad_alloc (k >= 1);
// 0 disarms.
void FailThrowingAllocation(int k);
// Throwing allocations still to come before the armed failure: 0 once it has happened (or when
// none is armed).
int PendingThrowingFailure();

} // namespace testsupport
