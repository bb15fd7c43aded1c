// The entry points of SONAVEL.OCX, exported with C linkage (the module's other symbols are
// hidden). Each selects the module's framework state for the call.
#pragma once

#include "com/Guid.h"
#include "win32/Types.h"

#pragma GCC visibility push(default)

// Registers the embedded type library, the control and its property page, and marks the
// control safe for initialising and for scripting. Stops at the first failing step, undoing
// nothing: SELFREG_E_TYPELIB, SELFREG_E_CLASS, or (after the message box "fail1" to "fail4",
// answered by the user before it returns) the HRESULT of the failing category step.
STDAPI DllRegisterServer();
// Removes the type library, both classes and the control's category marks; the categories
// stay. Stops at the first failing step and returns its code; shows nothing.
STDAPI DllUnregisterServer();
// The factory of the control or the page, queried for riid; CLASS_E_CLASSNOTAVAILABLE for any
// other class.
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
// S_OK when no object made by the module lives and no server lock is held, else S_FALSE.
STDAPI DllCanUnloadNow();

#pragma GCC visibility pop
