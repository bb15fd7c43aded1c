// What the page offers its script engine: the browser-side effects of window's functions.
#pragma once

#include "win32/Types.h"

namespace host {

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // window.close(): the page is to be unloaded once the running script returns.
    virtual void RequestClose() = 0;
    // window.fullScreen.
    virtual bool IsFullScreen() = 0;
    // A page timer: OnTimer(id) of the engine is to run every `milliseconds` until StopTimer.
    virtual bool StartTimer(UINT_PTR id, UINT milliseconds) = 0;
    virtual void StopTimer(UINT_PTR id) = 0;
};

} // namespace host
