// A fault in a resource description: where it is and what is wrong. The compiler stops at the
// first one and prints it as "file:line: error: message".
#pragma once

#include <stdexcept>
#include <string>

namespace rc {

class CompileError : public std::runtime_error {
public:
    CompileError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": error: " + message) {}
    explicit CompileError(const std::string& message) : std::runtime_error("error: " + message) {}
};

} // namespace rc
