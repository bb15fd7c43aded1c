// Every throwing allocation of CreateProcessA failed in turn: the call never throws; it either
// starts the child (a failure it can do without, such as a trace line) or fails with
// ERROR_NOT_ENOUGH_MEMORY and leaves no child running.
#include "support/TestRoot.h"
#include "support/ThrowingHeap.h"
#include "win32/Process.h"
#include "win32/Sync.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ProcessAllocationSweep, EveryFailedAllocationOfCreateProcessIsReportedAsNoMemory_Sweep) {
    if (!testsupport::ThrowingHeapCanFail())
        GTEST_SKIP() << "this build keeps the sanitizer's heap";
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    const int kMostPoints = 500;
    int points = 0;
    for (int k = 1; k <= kMostPoints && points == 0; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        char commandLine[] = "true C:/Pelorant/x.wav";
        PROCESS_INFORMATION info;
        std::memset(&info, 0, sizeof info);
        SetLastError(ERROR_SUCCESS);
        testsupport::FailThrowingAllocation(k);
        const BOOL started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE,
                                            CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
        const DWORD error = GetLastError();
        const bool failed = testsupport::PendingThrowingFailure() == 0;
        testsupport::FailThrowingAllocation(0);
        if (started) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, 10000));
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        } else {
            EXPECT_TRUE(failed);
            EXPECT_EQ(DWORD{ERROR_NOT_ENOUGH_MEMORY}, error);
        }
        if (!failed)
            points = k - 1;
        if (::testing::Test::HasFailure())
            return;
    }
    std::printf("[  sweep   ] CreateProcessA, throwing new: %d points\n", points);
    EXPECT_GT(points, 0);
}

} // namespace
