// The boundary of the multimedia calls: no exception leaves a call made by the system.
#pragma once

#include <exception>
#include <new>

namespace platform {

// Writes "sonavel: CALL failed: WHAT" on standard error.
void ReportCallFailure(const char* call, const char* what) noexcept;

// Runs `body` and returns its result. std::bad_alloc gives `outOfMemory`; any other exception
// gives `failure` and a line on standard error naming `call`, so that a fault of the platform
// never reads as a full memory.
template <class R, class Body>
R CallBoundary(const char* call, R outOfMemory, R failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (const std::exception& error) {
        ReportCallFailure(call, error.what());
    } catch (...) {
        ReportCallFailure(call, "an unknown exception");
    }
    return failure;
}

} // namespace platform
