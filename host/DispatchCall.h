// One call of an object's member through IDispatch::Invoke, as a page's script makes it, for the
// page host's script engine and for the bridge's pages alike.
#pragma once

#include "com/Dispatch.h"

#include <string>
#include <vector>

namespace host {

// `args` are the arguments in DISPPARAMS order (the last one first); they are cleared when the
// call is done. A property put (DISPATCH_PROPERTYPUT) passes its one value as the named argument
// DISPID_PROPERTYPUT and gives no result. S_OK with *result (the caller's to clear), or the
// failure with *error, the message a script shows: the member, the error by name and code, the
// description of DISP_E_EXCEPTION and the argument of a type or parameter error.
HRESULT CallDispatch(IDispatch* dispatch, DISPID id, WORD flags, std::vector<VARIANT>& args,
                     const std::string& member, VARIANT* result, std::string* error);

} // namespace host
