// Arbitrary bytes as the registry file: parsed as every process reads it, and a file that parses
// must come back the same from what it serializes to (what a change writes is what the next
// process reads).
#include "com/RegistryFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::registry::Tree tree;
    int badLine = 0;
    std::string reason;
    if (!platform::registry::Parse(text, &tree, &badLine, &reason))
        return 0;
    const std::string written = platform::registry::Serialize(tree);
    platform::registry::Tree again;
    if (!platform::registry::Parse(written, &again, &badLine, &reason)) {
        std::fprintf(stderr, "the serialized file does not parse: line %d: %s\n", badLine,
                     reason.c_str());
        std::abort();
    }
    if (platform::registry::Serialize(again) != written) {
        std::fprintf(stderr, "the serialized file reads back differently\n");
        std::abort();
    }
    return 0;
}
