// A probe for tests that hand work to a thread that must be waiting first: instead of sleeping
// and hoping, the test waits until the thread is asleep in the kernel's futex wait, the state
// of a thread blocked in a wait on an event, a condition variable or a mutex.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace testsupport {

// The calling thread's kernel thread id.
pid_t CurrentThreadId();

// Waits until thread `tid` of this process sleeps in a futex wait; false when it has not done
// so within `limit` (or does not exist).
bool WaitUntilBlocked(pid_t tid, std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace testsupport
