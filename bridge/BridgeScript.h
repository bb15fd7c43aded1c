// The page script of the bridge (browser/page/sonavel.js), built into the program.
#pragma once

#include <string>

namespace bridge {

const std::string& BridgeScriptText();

} // namespace bridge
