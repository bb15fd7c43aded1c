// How many threads this process has now, for tests that check a part ends the threads it
// started.
#pragma once

namespace testsupport {

// The entries of /proc/self/task; -1 when it cannot be read.
int ThreadCount();

} // namespace testsupport
