// Registers the test control module from a process of its own: `register MODULE MARKER [GO]`
// waits until the file GO exists (when given; at most 10 s, else exit code 6), writes the key
// HKCU\Software\AfxControlTest\MARKER, then calls the module's DllRegisterServer. Exit code 0
// when both succeeded.
#include "com/Registry.h"
#include "win32/Module.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return 2;
    for (int waited = 0; argc == 4 && access(argv[3], F_OK) != 0; ++waited) {
        if (waited == 50000)
            return 6;
        usleep(200);
    }
    std::string key = std::string("Software\\AfxControlTest\\") + argv[2];
    if (RegSetValueA(HKEY_CURRENT_USER, key.c_str(), REG_SZ, argv[2], 0) != ERROR_SUCCESS)
        return 3;
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module)
        return 4;
    auto entry = reinterpret_cast<HRESULT (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    HRESULT hr = entry ? entry() : E_FAIL;
    FreeLibrary(module);
    if (hr != S_OK) {
        std::fprintf(stderr, "DllRegisterServer: 0x%08X\n", static_cast<unsigned>(hr));
        return 5;
    }
    return 0;
}
