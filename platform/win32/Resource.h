// Resources compiled into a module. Each module built by the project carries a table of
// entries (generated at build time from its resource descriptions) and exports it as
// `SonavelModuleResources`; FindResource and friends look it up in the module that owns it.
#pragma once

#include "win32/Types.h"

namespace platform {

// Resource types by number, as published (RT_STRING is 6, RT_DIALOG 5, ...), or by name
// (e.g. "TYPELIB"); exactly one of typeId / typeName is used.
struct ResourceEntry {
    WORD typeId;          // 0 when typeName is used
    const char* typeName; // null when typeId is used
    WORD id;              // numeric resource id
    WORD language;        // LANGID, e.g. 2052 for Chinese (PRC), 1033 for English (US)
    const BYTE* data;
    DWORD size;
};

typedef const ResourceEntry* (*ModuleResourcesFn)(size_t* count);

} // namespace platform

// Exported (C linkage) by every module that has resources.
#define SONAVEL_MODULE_RESOURCES_SYMBOL "SonavelModuleResources"

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)

#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

extern "C" {
// Finds a resource by id (MAKEINTRESOURCE) and type (RT_* or a type name) in a module; the
// language is any, preferring the first entry. HRSRC is valid while the module is loaded.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
}
