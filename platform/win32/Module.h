// Modules: shared objects loaded with dlopen; HMODULE is the dlopen handle. The null module
// names the main program.
#pragma once

#include "win32/Types.h"

typedef INT_PTR (*FARPROC)();

extern "C" {
// Loads a module by (ANSI, drive-mapped) path; a second load of the same module counts up.
HMODULE LoadLibraryA(LPCSTR fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// The module already loaded under that path or file name, or null; null name: the program.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// The Linux path of the module's file (null module: the program), as ANSI; returns its length.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
}

namespace platform {
// The module (dlopen handle, taken without loading again) that contains an address, e.g. a
// function or static object of the caller's own module.
HMODULE ModuleFromAddress(const void* address);
} // namespace platform
