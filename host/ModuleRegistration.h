// Self-registration of an in-process server, as regsvr does it: the module is loaded and its
// DllRegisterServer (or DllUnregisterServer) export is called.
#pragma once

#include "win32/Types.h"

#include <string>

namespace host {

// Registers (or unregisters) the module at `path` (UTF-8; relative to the current directory or
// a drive-letter path). S_OK on success; otherwise the failure, with *error saying what went
// wrong in words (the module cannot be loaded, has no such export, or the export failed).
HRESULT RegisterModule(const std::string& path, bool unregister, std::string* error);

} // namespace host
