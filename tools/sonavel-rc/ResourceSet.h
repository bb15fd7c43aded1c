// The compiled resources of one module, in the order they were described.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct CompiledResource {
    uint16_t typeId = 0;  // 0 when typeName is used
    std::string typeName; // e.g. "TYPELIB"
    uint16_t id = 0;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

struct ResourceSet {
    std::vector<CompiledResource> resources;
    // Every file the description read (itself, included headers, images, embedded files).
    std::vector<std::string> inputs;
};

} // namespace rc
