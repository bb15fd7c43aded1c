// Throwing script errors from the host's natives.
#pragma once

#include <duktape.h>

namespace host {

// Throws a script error with a printf-style message (the arguments must stay valid until the
// message is made, e.g. strings on the value stack). The error's file and line are those of
// the script that called the native, not of the host's source. Never returns; the return type
// lets a native end with `return ThrowError(...)`.
template <typename... Args>
duk_ret_t ThrowError(duk_context* ctx, duk_errcode_t code, const char* format, Args... args) {
    duk_error_raw(ctx, code, nullptr, 0, format, args...);
    return 0;
}

} // namespace host
