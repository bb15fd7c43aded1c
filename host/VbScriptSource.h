// The VBScript engine (browser/vbscript/vbscript.js), built into the program. Run as global code
// it defines the global SonavelVBScript.
#pragma once

#include <string>

namespace host {

const std::string& VbScriptSource();

} // namespace host
