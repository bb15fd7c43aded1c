#include "win32/Module.h"

#include "win32/CallBoundary.h"
#include "win32/CodePage.h"
#include "win32/Errors.h"
#include "win32/Handle.h"
#include "win32/Path.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// LoadLibraryA references held on each module, so FreeLibrary closes only what was opened.
// Recursive: a module's constructors and destructors run inside dlopen and dlclose, with the
// lock held, and may ask for their own module. A std::recursive_mutex, which the lock-contract
// analysis cannot see (a recursive capability would read as a double acquisition).
std::recursive_mutex g_modulesLock;
std::map<void*, long>& LoadCounts() {
    // Allocated once and never deleted, so a destructor that runs at process exit and frees a
    // library still finds a live map.
    static auto* counts = new std::map<void*, long>; // guarded by g_modulesLock
    return *counts;
}

void* ProgramHandle() {
    // Opened once and never closed, so the program's handle is the same value for the whole run
    // and can be compared directly.
    static void* program = dlopen(nullptr, RTLD_NOW);
    return program;
}

link_map* ProgramMap() {
    link_map* map = nullptr;
    dlinfo(ProgramHandle(), RTLD_DI_LINKMAP, &map);
    return map;
}

// A dlopen handle names its link map; a handle is valid while its map is in the chain.
link_map* LoadedMap(HMODULE module) {
    // The program's map heads the chain, so following l_next reaches the modules loaded after it.
    // The pointer is only compared, never dereferenced, which lets a stale or made-up handle be
    // tested here.
    for (link_map* map = ProgramMap(); map; map = map->l_next) {
        if (static_cast<void*>(map) == static_cast<void*>(module))
            return map;
    }
    return nullptr;
}

std::string ProgramPath() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length; a failure
    // gives an empty path.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Absolute(const std::string& path) {
    // An empty path stays empty instead of turning into the current folder. With current folder
    // /home/u, "lib/a.so" becomes "/home/u/lib/a.so"; the slash also makes dlopen take it as a
    // path and not search for it.
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// The handle of a loaded module, taken without adding a reference.
HMODULE HandleOfMap(link_map* map) {
    if (map == ProgramMap())
        return static_cast<HMODULE>(ProgramHandle());
    // RTLD_NOLOAD finds the module without loading it but still adds a reference, which the
    // dlclose below returns. If the lookup fails, the map pointer itself serves as the handle, the
    // same identity LoadedMap relies on.
    void* handle = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return reinterpret_cast<HMODULE>(map);
    dlclose(handle);
    return static_cast<HMODULE>(handle);
}

// A loaded module whose file name (case-insensitively, as on Windows) is `name`.
HMODULE FindLoadedByName(const std::string& name) {
    // The program is matched through its executable path because its link map has an empty name,
    // which the loop below skips.
    if (strcasecmp(BaseName(ProgramPath()).c_str(), name.c_str()) == 0)
        return static_cast<HMODULE>(ProgramHandle());
    for (link_map* map = ProgramMap(); map; map = map->l_next) {
        if (map->l_name && *map->l_name &&
            strcasecmp(BaseName(map->l_name).c_str(), name.c_str()) == 0)
            return HandleOfMap(map);
    }
    return nullptr;
}

HMODULE FindLoadedByPath(const std::string& path) {
    char wanted[PATH_MAX];
    // Both sides go through realpath, so two spellings or symbolic links of one file compare
    // equal. A path that does not exist matches nothing.
    if (!realpath(path.c_str(), wanted))
        return nullptr;
    char actual[PATH_MAX];
    if (realpath(ProgramPath().c_str(), actual) && std::string(actual) == wanted)
        return static_cast<HMODULE>(ProgramHandle());
    for (link_map* map = ProgramMap(); map; map = map->l_next) {
        if (map->l_name && *map->l_name && realpath(map->l_name, actual) &&
            std::string(actual) == wanted)
            return HandleOfMap(map);
    }
    return nullptr;
}

bool IsBareName(const std::string& name) {
    // A drive prefix counts as a path even without a slash: "C:a.dll" has ':' at index 1 and is
    // not bare, while "a.dll" is.
    return name.find_first_of("/\\") == std::string::npos && !(name.size() >= 2 && name[1] == ':');
}

void* OpenModule(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail the load here and not at its first call;
    // RTLD_LOCAL keeps the module's symbols from satisfying those of modules loaded later.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

extern "C" HMODULE LoadLibraryA(LPCSTR fileName) {
    return platform::Win32CallBoundary("LoadLibraryA", nullptr, [&]() -> HMODULE {
        if (!fileName || !*fileName) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        std::lock_guard<std::recursive_mutex> guard(g_modulesLock);
        void* handle = nullptr;
        std::string name = platform::AnsiToUtf8(fileName);
        if (IsBareName(name)) {
            // A module already loaded under that name, then the program's folder, the current
            // folder and the system's library path, in that order.
            if (HMODULE loaded = FindLoadedByName(name)) {
                link_map* map = LoadedMap(loaded);
                handle = dlopen(map && *map->l_name ? map->l_name : nullptr, RTLD_NOW | RTLD_LOCAL);
            }
            std::string program = ProgramPath();
            std::string candidates[] = {program.substr(0, program.find_last_of('/') + 1) + name,
                                        Absolute(name)};
            for (const std::string& candidate : candidates) {
                if (!handle && FileExists(candidate))
                    handle = OpenModule(candidate);
            }
            if (!handle)
                handle = OpenModule(name);
        } else {
            // A network path maps onto nothing (and an empty name would open the program).
            std::string mapped = platform::MapPathA(fileName);
            if (!mapped.empty())
                handle = OpenModule(Absolute(mapped));
        }
        if (!handle) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        ++LoadCounts()[handle];
        return static_cast<HMODULE>(handle);
    });
}

extern "C" BOOL FreeLibrary(HMODULE module) {
    return platform::Win32CallBoundary("FreeLibrary", FALSE, [&]() -> BOOL {
        std::lock_guard<std::recursive_mutex> guard(g_modulesLock);
        auto it = LoadCounts().find(module);
        if (it == LoadCounts().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second == 0)
            LoadCounts().erase(it);
        if (dlclose(module) != 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return TRUE;
    });
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    return platform::Win32CallBoundary("GetProcAddress", nullptr, [&]() -> FARPROC {
        void* handle = module ? static_cast<void*>(module) : ProgramHandle();
        {
            std::lock_guard<std::recursive_mutex> guard(g_modulesLock);
            if (!LoadedMap(static_cast<HMODULE>(handle))) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return nullptr;
            }
        }
        // Exports by ordinal do not exist on this platform.
        if (!procName || (reinterpret_cast<uintptr_t>(procName) >> 16) == 0) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        void* symbol = dlsym(handle, procName);
        if (!symbol) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(symbol);
    });
}

extern "C" HMODULE GetModuleHandleA(LPCSTR moduleName) {
    return platform::Win32CallBoundary("GetModuleHandleA", nullptr, [&]() -> HMODULE {
        if (!moduleName)
            return static_cast<HMODULE>(ProgramHandle());
        std::lock_guard<std::recursive_mutex> guard(g_modulesLock);
        std::string name = platform::AnsiToUtf8(moduleName);
        std::string mapped = IsBareName(name) ? std::string() : platform::MapPathA(moduleName);
        HMODULE found = IsBareName(name) ? FindLoadedByName(name)
                        : mapped.empty() ? nullptr
                                         : FindLoadedByPath(Absolute(mapped));
        if (!found)
            SetLastError(ERROR_MOD_NOT_FOUND);
        return found;
    });
}

extern "C" DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    return platform::Win32CallBoundary("GetModuleFileNameA", DWORD{0}, [&]() -> DWORD {
        std::string path;
        if (!module || module == ProgramHandle()) {
            path = ProgramPath();
        } else {
            std::lock_guard<std::recursive_mutex> guard(g_modulesLock);
            link_map* map = LoadedMap(module);
            if (!map) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            char resolved[PATH_MAX];
            path = realpath(map->l_name, resolved) ? resolved : map->l_name;
        }
        if (path.empty()) {
            SetLastError(ERROR_GEN_FAILURE);
            return 0;
        }
        std::string ansi = platform::Utf8ToAnsi(path);
        if (!fileName || size == 0) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        if (ansi.size() + 1 > size) {
            ansi.copy(fileName, size - 1);
            fileName[size - 1] = '\0';
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return size;
        }
        ansi.copy(fileName, ansi.size());
        fileName[ansi.size()] = '\0';
        return static_cast<DWORD>(ansi.size());
    });
}

namespace platform {

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    // RTLD_DL_LINKMAP makes dladdr1 store the containing module's link map in map; an address
    // outside the loaded modules yields 0.
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(g_modulesLock);
    return HandleOfMap(map);
}

} // namespace platform
