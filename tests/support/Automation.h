// Calling an automation object from a test: owned VARIANTs for arguments and a call of a method
// by name, as a page's script makes it.
#pragma once

#include "com/Dispatch.h"

#include <string>
#include <vector>

namespace testsupport {

// Owned VARIANTs for arguments (the call clears them).
VARIANT Arg(const char16_t* text);
VARIANT Arg(const std::u16string& text);
VARIANT Arg(short value);
// An omitted optional argument.
VARIANT Missing();

// Calls the method `name` of `object` (GetIDsOfNames, then Invoke with DISPATCH_METHOD) with
// `args` in declared order; the arguments are cleared afterwards whatever the outcome.
HRESULT CallMethod(IDispatch* object, const char16_t* name, std::vector<VARIANT> args,
                   VARIANT* result = nullptr, EXCEPINFO* info = nullptr, UINT* argErr = nullptr);

} // namespace testsupport
