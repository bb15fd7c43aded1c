// The boundary of the platform's exported calls: no exception leaves a call made by the system.
// Each call returns its error as its published contract says: a Win32 call its failure value
// with the thread's last error, a COM call an HRESULT, a multimedia call an MMRESULT.
#pragma once

#include "win32/Errors.h"
#include "win32/Handle.h"
#include "win32/Types.h"

#include <exception>
#include <new>
#include <type_traits>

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

// A COM call: E_OUTOFMEMORY when memory runs out, E_UNEXPECTED for any other exception.
template <class Body> HRESULT ComCallBoundary(const char* call, Body&& body) noexcept {
    return CallBoundary<HRESULT>(call, E_OUTOFMEMORY, E_UNEXPECTED, body);
}

// A Win32 call that fails with `failed`: the thread's last error is then
// ERROR_NOT_ENOUGH_MEMORY when memory ran out, ERROR_GEN_FAILURE for any other exception.
template <class Body>
std::invoke_result_t<Body&> Win32CallBoundary(const char* call, std::invoke_result_t<Body&> failed,
                                              Body&& body) noexcept {
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    try {
        return body();
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& what) {
        ReportCallFailure(call, what.what());
        error = ERROR_GEN_FAILURE;
    } catch (...) {
        ReportCallFailure(call, "an unknown exception");
        error = ERROR_GEN_FAILURE;
    }
    SetLastError(error);
    return failed;
}

} // namespace platform
