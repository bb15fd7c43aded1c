// The page script of the bridge (sonavel.js in this folder), built into the program.
#pragma once

#include <string>

namespace host {

const std::string& BridgeScriptText();

} // namespace host
