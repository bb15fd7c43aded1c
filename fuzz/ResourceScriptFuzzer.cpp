// Arbitrary bytes as a resource description, compiled as the build compiles the module's:
// every fault must be a CompileError naming its line, never a crash.
#include "CompileError.h"
#include "Generator.h"
#include "Parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/sonavel-fuzz-rc.XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/module.rc";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    try {
        // SONAVEL_FUZZ_RC_DIR: where the seeds' headers and resource files are.
        const char* files = std::getenv("SONAVEL_FUZZ_RC_DIR");
        rc::Parser parser(files ? std::vector<std::string>{Folder(), files}
                                : std::vector<std::string>{Folder()});
        rc::ResourceSet resources = parser.Compile(path);
        std::string source = rc::Generator::Source(resources, "module.rc");
        (void)source;
    } catch (const rc::CompileError&) {
    }
    return 0;
}
