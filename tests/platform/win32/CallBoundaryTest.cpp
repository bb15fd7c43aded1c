// The boundary of the platform's calls: what an exception inside a call turns into, for the
// multimedia, Win32 and COM forms.
#include "win32/CallBoundary.h"
#include "win32/Handle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::CallBoundary;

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
        int result = CallBoundary("waveInAddBuffer", kOutOfMemory, kFailure, [&] {
            c.body();
            return 0;
        });
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.said, ::testing::internal::GetCapturedStderr());
    }
    EXPECT_EQ(5, CallBoundary("waveInOpen", kOutOfMemory, kFailure, [] { return 5; }));
}

TEST(CallBoundary, AWin32CallFailsWithItsLastErrorAndACOMCallWithItsHResult) {
    struct Case {
        const char* what;
        void (*body)();
        DWORD lastError;
        HRESULT result;
    };
    const Case cases[] = {
        {"memory runs out", [] { throw std::bad_alloc(); }, ERROR_NOT_ENOUGH_MEMORY,
         E_OUTOFMEMORY},
        {"a logic error", [] { throw std::logic_error("bad state"); }, ERROR_GEN_FAILURE,
         E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        SetLastError(ERROR_SUCCESS);
        HANDLE handle = platform::Win32CallBoundary("CreateFileA", INVALID_HANDLE_VALUE, [&] {
            c.body();
            return HANDLE{nullptr};
        });
        EXPECT_EQ(INVALID_HANDLE_VALUE, handle);
        EXPECT_EQ(c.lastError, GetLastError());
        EXPECT_EQ(c.result, platform::ComCallBoundary("IDispatch::Invoke", [&] {
                      c.body();
                      return S_OK;
                  }));
        ::testing::internal::GetCapturedStderr();
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FALSE, platform::Win32CallBoundary("DeleteFileA", FALSE, [] { return FALSE; }));
    EXPECT_EQ(DWORD{ERROR_FILE_NOT_FOUND}, GetLastError()) << "a failure of its own stands";
}

} // namespace
