// A module carrying type library descriptions as TYPELIB resources 1 and 2, loaded by the type
// library tests.
#include "win32/Resource.h"

namespace {

const char kFirst[] = R"(library ModuleLib {
    uuid 6B1E4F20-3C5D-4E7F-8A9B-0C1D2E3F4A50;
    version 1.0;
    lcid 1033;
    helpstring "A library inside a module";
    dispinterface _DModule {
        uuid 6B1E4F20-3C5D-4E7F-8A9B-0C1D2E3F4A51;
        method 1 Ping(BSTR text) short;
    }
}
)";

const char kSecond[] = R"(library SecondLib {
    uuid 6B1E4F20-3C5D-4E7F-8A9B-0C1D2E3F4A52;
    version 2.1;
})";

const platform::ResourceEntry kEntries[] = {
    // Stored without a terminator, as a resource compiler stores a file's bytes.
    {0, "TYPELIB", 1, 0, reinterpret_cast<const BYTE*>(kFirst), sizeof kFirst - 1},
    {0, "TYPELIB", 2, 0, reinterpret_cast<const BYTE*>(kSecond), sizeof kSecond - 1},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const platform::ResourceEntry*
SonavelModuleResources(size_t* count) {
    *count = sizeof kEntries / sizeof kEntries[0];
    return kEntries;
}
