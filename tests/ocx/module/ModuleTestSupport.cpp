/*
 * Gives a module test its process-wide surroundings: COM on the test's thread, a recorder in place
 * of the UI service, and a module load made on first use. Export lookups go through Module(),
 * which keeps a single load per test until ReleaseModule drops it. The free functions keep no
 * state and ask the dynamic loader or the registry afresh on each call.
 */
#include "ModuleTestSupport.h"

#include "com/ComInit.h"
#include "com/ComCat.h"
#include "win32/CodePage.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

namespace testsupport {

RecordingUi::RecordingUi() {
    m_previous = platform::SetUiService(this);
}

RecordingUi::~RecordingUi() {
    platform::SetUiService(m_previous);
}

int RecordingUi::ShowMessageBox(HWND, const std::string& text, const std::string& caption,
                                UINT type) {
    boxes.push_back({text, caption, type});
    return platform::DefaultMessageBoxAnswer(type);
}

INT_PTR RecordingUi::ShowDialog(const platform::DialogRequest& request) {
    dialogs.push_back(request);
    return onDialog ? onDialog(request) : IDOK;
}

void ModuleTest::SetUp() {
    TempRootTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
}

// The order matters: the test's own load goes first, then COM is asked to drop the libraries it
// loaded itself, which has to happen before CoUninitialize. The forced category manager failure is
// process-wide, so it is switched off here for the next test.
void ModuleTest::TearDown() {
    platform::testing::FailCategoryManagerCreation(false);
    ReleaseModule();
    CoFreeUnusedLibraries();
    CoUninitialize();
    TempRootTest::TearDown();
}

HMODULE ModuleTest::Module() {
    if (!m_module)
        m_module = LoadLibraryA(SONAVEL_MODULE);
    EXPECT_NE(m_module, nullptr) << SONAVEL_MODULE;
    return m_module;
}

void ModuleTest::ReleaseModule() {
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
}

FARPROC ModuleTest::ExportAddress(const char* name) {
    FARPROC proc = GetProcAddress(Module(), name);
    EXPECT_NE(proc, nullptr) << name;
    return proc;
}

std::string ModulePath() {
    char path[PATH_MAX];
    return realpath(SONAVEL_MODULE, path) ? std::string(path) : std::string(SONAVEL_MODULE);
}

bool ModuleIsLoaded() {
    // RTLD_NOLOAD maps nothing, but a hit still adds a reference. Without the dlclose the question
    // itself would keep the module loaded.
    void* handle = dlopen(SONAVEL_MODULE, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

bool ClassesKeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::optional<std::string> ClassesValue(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // The stored size may count the terminating NUL: "1.0" stored as 4 bytes comes back as 3
    // characters. An empty value of size 0 skips the look at data[size - 1].
    return std::string(data, size && data[size - 1] == '\0' ? size - 1 : size);
}

std::string ClsidKey(REFCLSID clsid) {
    return "CLSID\\" + platform::GuidToString(clsid);
}

} // namespace testsupport
