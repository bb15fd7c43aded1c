// A module with a resource table and a few plain exports, loaded by the module and resource
// tests.
#include "win32/Resource.h"

namespace {

const BYTE kEnglish[] = "Record";
const BYTE kChinese[] = "\xE5\xBD\x95\xE9\x9F\xB3"; // the same word, UTF-8
const BYTE kNeutral[] = {0x01, 0x02, 0x03};
const BYTE kTypeLib[] = "MSFT-like bytes";

const platform::ResourceEntry kEntries[] = {
    {6, nullptr, 7, 1033, kEnglish, sizeof kEnglish - 1},
    {6, nullptr, 7, 2052, kChinese, sizeof kChinese - 1},
    {10, nullptr, 100, 0, kNeutral, sizeof kNeutral},
    {0, "TYPELIB", 1, 0, kTypeLib, sizeof kTypeLib},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const platform::ResourceEntry*
SonavelModuleResources(size_t* count) {
    *count = sizeof kEntries / sizeof kEntries[0];
    return kEntries;
}

extern "C" __attribute__((visibility("default"))) int ResourceModuleAnswer() {
    return 42;
}

// 1 on every fresh load: a test writes it to see whether a later load found the module still in
// memory or loaded it anew.
extern "C" {
__attribute__((visibility("default"))) int ResourceModuleMarker = 1;
}

// The module asks for its own file name while it is being loaded, as a framework module's
// static objects do.
#include "win32/Module.h"
namespace {
char g_nameAtLoad[4096];
const bool g_askedAtLoad =
    GetModuleFileNameA(platform::ModuleFromAddress(&g_nameAtLoad), g_nameAtLoad, sizeof g_nameAtLoad) > 0;
} // namespace

extern "C" __attribute__((visibility("default"))) const char* ResourceModuleNameAtLoad() {
    return g_askedAtLoad ? g_nameAtLoad : "";
}
