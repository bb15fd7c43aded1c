// Readable forms of HRESULTs for the host's reports.
#pragma once

#include "win32/Types.h"

#include <string>

namespace host {

// "NAME (0xXXXXXXXX)" for a code the host knows by name, else "0xXXXXXXXX".
std::string HresultText(HRESULT hr);

} // namespace host
