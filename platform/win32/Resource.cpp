#include "win32/Resource.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/Handle.h"

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

namespace {

void* ModuleHandle(HMODULE module) {
    static void* program = dlopen(nullptr, RTLD_NOW);
    return module ? static_cast<void*>(module) : program;
}

// The module's own resource table (not one found in a module it depends on), or null.
const platform::ResourceEntry* ResourceTable(HMODULE module, size_t* count) {
    void* handle = ModuleHandle(module);
    link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0)
        return nullptr;
    void* symbol = dlsym(handle, SONAVEL_MODULE_RESOURCES_SYMBOL);
    if (!symbol)
        return nullptr;
    Dl_info info;
    link_map* owner = nullptr;
    if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != own)
        return nullptr;
    auto table = reinterpret_cast<platform::ModuleResourcesFn>(symbol);
    *count = 0;
    return table(count);
}

// A name or type given as MAKEINTRESOURCE(n) or as the text "#n".
bool NumericId(LPCSTR value, WORD* id) {
    if (IS_INTRESOURCE(value)) {
        *id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
        return true;
    }
    if (value[0] != '#' || value[1] == '\0')
        return false;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(value + 1, &end, 10);
    if (*end != '\0' || parsed > 0xFFFF)
        return false;
    *id = static_cast<WORD>(parsed);
    return true;
}

bool TypeMatches(const platform::ResourceEntry& entry, LPCSTR type) {
    WORD id = 0;
    if (NumericId(type, &id))
        return entry.typeName == nullptr && entry.typeId == id;
    return entry.typeName != nullptr && strcasecmp(entry.typeName, type) == 0;
}

} // namespace

extern "C" HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    return platform::Win32CallBoundary("FindResourceExA", nullptr, [&]() -> HRSRC {
        if (!type || !name) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        size_t count = 0;
        const platform::ResourceEntry* entries = ResourceTable(module, &count);
        if (!entries || count == 0) {
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return nullptr;
        }
        WORD id = 0;
        bool numeric = NumericId(name, &id);
        bool typeFound = false;
        bool nameFound = false;
        const platform::ResourceEntry* neutral = nullptr;
        for (size_t i = 0; i < count; ++i) {
            const platform::ResourceEntry& entry = entries[i];
            if (!TypeMatches(entry, type))
                continue;
            typeFound = true;
            if (!numeric || entry.id != id)
                continue;
            nameFound = true;
            if (language == 0 || entry.language == language)
                return reinterpret_cast<HRSRC>(const_cast<platform::ResourceEntry*>(&entry));
            if (entry.language == 0 && !neutral)
                neutral = &entry;
        }
        if (neutral)
            return reinterpret_cast<HRSRC>(const_cast<platform::ResourceEntry*>(neutral));
        SetLastError(!typeFound   ? ERROR_RESOURCE_TYPE_NOT_FOUND
                     : !nameFound ? ERROR_RESOURCE_NAME_NOT_FOUND
                                  : ERROR_RESOURCE_LANG_NOT_FOUND);
        return nullptr;
    });
}

extern "C" HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    return platform::Win32CallBoundary("FindResourceA", nullptr, [&]() -> HRSRC {
        return FindResourceExA(module, type, name, 0);
    });
}

extern "C" HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    return platform::Win32CallBoundary("LoadResource", nullptr, [&]() -> HGLOBAL {
        if (!resource) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        auto* entry = reinterpret_cast<const platform::ResourceEntry*>(resource);
        return const_cast<BYTE*>(entry->data);
    });
}

extern "C" LPVOID LockResource(HGLOBAL resource) {
    return resource;
}

extern "C" DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const platform::ResourceEntry*>(resource)->size;
}
