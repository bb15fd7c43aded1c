// Registering a module into a registry of tens of megabytes (other software's keys), as regsvr
// does it: the file is read once, the module's 40 changes are gathered in a RegistryBatch and
// the file is replaced once. Beside it, one single change to the same file, which pays the same
// read and one replacement: the goal is that the whole registration costs at most twice that;
// and the registration without a batch, one replacement per change.
#include "com/Registry.h"
#include "win32/Path.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const size_t kRegistryBytes = 30 * 1000 * 1000;

// A machine root holding a copy of the large registry file, made once.
class LargeRegistry {
public:
    LargeRegistry() {
        char pattern[] = "/tmp/sonavel-bench-registry.XXXXXX";
        m_root = mkdtemp(pattern);
        setenv("SONAVEL_ROOT", m_root.c_str(), 1);
        setenv("SONAVEL_MACHINE_REGISTRY", (m_root + "/machine-registry").c_str(), 1);
        std::ostringstream text;
        text << "; Sonavel registry.\n\n";
        char section[512];
        for (unsigned i = 0; static_cast<size_t>(text.tellp()) < kRegistryBytes; ++i) {
            std::snprintf(section, sizeof section,
                          "[HKEY_CLASSES_ROOT\\CLSID\\{%08X-0000-4000-8000-%012X}]\n"
                          "@=\"Other component %u\"\n\n"
                          "[HKEY_CLASSES_ROOT\\CLSID\\{%08X-0000-4000-8000-%012X}\\"
                          "InprocServer32]\n@=\"/opt/other/lib%u.so\"\n"
                          "\"ThreadingModel\"=\"Both\"\n\n",
                          i, i, i, i, i, i);
            text << section;
        }
        m_text = text.str();
    }
    ~LargeRegistry() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    // Puts the large file back in place, as another process would have left it.
    void Restore() const {
        std::ofstream(platform::RegistryFilePath(), std::ios::binary | std::ios::trunc) << m_text;
    }
    size_t Bytes() const { return m_text.size(); }

private:
    std::string m_root;
    std::string m_text;
};

// Made on first use; its folder is removed when the program ends.
LargeRegistry& Registry() {
    static LargeRegistry registry;
    return registry;
}

// What a control's registration changes: 10 keys under its class, 4 values each.
void RegisterModuleKeys() {
    const char* const kKeys[] = {"",        "\\Control",         "\\InprocServer32",
                                 "\\MiscStatus", "\\MiscStatus\\1", "\\ProgID",
                                 "\\ToolboxBitmap32", "\\TypeLib",  "\\Version",
                                 "\\Implemented Categories"};
    for (const char* key : kKeys) {
        std::string path = std::string("CLSID\\{61C24AB6-A517-4D14-A404-AAAFD559151D}") + key;
        HKEY handle = nullptr;
        RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &handle, nullptr);
        for (const char* name : {"", "A", "B", "C"}) {
            const char value[] = "value";
            RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           sizeof value);
        }
        RegCloseKey(handle);
    }
}

void BM_RegisterModuleInLargeRegistry(benchmark::State& state) {
    LargeRegistry& registry = Registry();
    for (auto _ : state) {
        state.PauseTiming();
        registry.Restore();
        state.ResumeTiming();
        platform::RegistryBatch batch;
        RegisterModuleKeys();
        if (batch.Commit() != ERROR_SUCCESS)
            state.SkipWithError("the registration was not written");
    }
    state.counters["registry_MB"] = static_cast<double>(registry.Bytes()) / 1e6;
}
BENCHMARK(BM_RegisterModuleInLargeRegistry)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same registration without a batch: each change replaces the whole file.
void BM_RegisterModuleOneChangeAtATime(benchmark::State& state) {
    LargeRegistry& registry = Registry();
    for (auto _ : state) {
        state.PauseTiming();
        registry.Restore();
        state.ResumeTiming();
        RegisterModuleKeys();
    }
}
BENCHMARK(BM_RegisterModuleOneChangeAtATime)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OneChangeInLargeRegistry(benchmark::State& state) {
    LargeRegistry& registry = Registry();
    for (auto _ : state) {
        state.PauseTiming();
        registry.Restore();
        state.ResumeTiming();
        if (RegSetValueA(HKEY_CLASSES_ROOT, "CLSID\\{61C24AB6-A517-4D14-A404-AAAFD559151D}",
                         REG_SZ, "one", 0) != ERROR_SUCCESS)
            state.SkipWithError("the change was not written");
    }
}
BENCHMARK(BM_OneChangeInLargeRegistry)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
