// The multimedia calls' boundary: what an exception inside a call turns into.
#include "winmm/CallBoundary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::CallBoundary;

// Exhausted memory has its own result and prints nothing, while other exceptions share the failure
// result and print one line naming the call. The three result values differ, so a mix-up shows.
TEST(CallBoundary, AnExceptionBecomesTheCallsResultAndOnlyAFaultIsReported) {
    const int kOutOfMemory = 7, kFailure = 1;
    struct Case {
        const char* what;
        void (*body)();
        int result;
        std::string said;
    };
    const Case cases[] = {
        {"memory runs out", [] { throw std::bad_alloc(); }, kOutOfMemory, ""},
        {"a logic error", [] { throw std::logic_error("queue out of order"); }, kFailure,
         "sonavel: waveInAddBuffer failed: queue out of order\n"},
        {"anything else", [] { throw 42; }, kFailure,
         "sonavel: waveInAddBuffer failed: an unknown exception\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        // The body would return 0 if the throw were lost, which matches no expected result.
        int result = CallBoundary("waveInAddBuffer", kOutOfMemory, kFailure, [&] {
            c.body();
            return 0;
        });
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.said, ::testing::internal::GetCapturedStderr());
    }
    // Without an exception the body's own value passes through, here 5, which is neither error
    // code.
    EXPECT_EQ(5, CallBoundary("waveInOpen", kOutOfMemory, kFailure, [] { return 5; }));
}

} // namespace
