// Unguessable text from the system's random source (getrandom).
#pragma once

#include <cstddef>
#include <string>

namespace bridge {

// `bytes` random bytes as lower-case hex (2 × bytes characters); empty when the system's
// random source cannot be read.
std::string RandomHex(size_t bytes);

} // namespace bridge
