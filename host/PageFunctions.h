// The global functions of a page's script, as its script object reaches them: the page's own
// engine in the host, or the page in a browser over the bridge.
//
// Page thread only; a call may run page script that calls back into controls.
#pragma once

#include "com/Dispatch.h"

#include <string>

namespace host {

class PageFunctions {
public:
    virtual ~PageFunctions() = default;
    // Whether `name` may name a global function of the page now.
    virtual bool HasGlobalFunction(const std::string& name) = 0;
    // Calls the global function `name` with the arguments of `params` (last first). S_OK with its
    // result in *result (if given); DISP_E_MEMBERNOTFOUND when it is not a function;
    // DISP_E_EXCEPTION when it threw, described in *info (if given).
    virtual HRESULT CallGlobalFunction(const std::string& name, const DISPPARAMS* params,
                                       VARIANT* result, EXCEPINFO* info) = 0;
};

} // namespace host
