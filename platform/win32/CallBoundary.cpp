#include "win32/CallBoundary.h"

#include <cstdio>

namespace platform {

void ReportCallFailure(const char* call, const char* what) noexcept {
    std::fprintf(stderr, "sonavel: %s failed: %s\n", call, what);
}

} // namespace platform
