// What a type library describes, as plain data: the description parser fills it and the
// library object (CTypeLibrary) serves it, unchanged, through ITypeLib and ITypeInfo.
#pragma once

#include "com/TypeLib.h"

#include <string>
#include <vector>

namespace platform {

struct TypeLibParam {
    std::u16string name;
    VARTYPE vt = VT_EMPTY;
};

struct TypeLibFunc {
    std::u16string name;
    MEMBERID memid = MEMBERID_NIL;
    INVOKEKIND invkind = INVOKE_FUNC;
    std::vector<TypeLibParam> params;
    VARTYPE result = VT_VOID;
    std::u16string helpString;
    DWORD helpContext = 0;
    WORD flags = 0; // FUNCFLAGS
};

// An interface a class implements: the index of its type in the library and IMPLTYPEFLAGs.
struct TypeLibImpl {
    UINT type = 0;
    INT flags = 0;
};

struct TypeLibType {
    TYPEKIND kind = TKIND_DISPATCH;
    std::u16string name;
    GUID guid = GUID_NULL;
    WORD flags = 0; // TYPEFLAGS
    std::u16string helpString;
    DWORD helpContext = 0;
    std::vector<TypeLibFunc> funcs; // in declared order
    std::vector<TypeLibImpl> impls;
};

struct TypeLibData {
    std::u16string name;
    GUID guid = GUID_NULL;
    LCID lcid = 0;
    SYSKIND syskind = SYS_WIN32;
    WORD majorVersion = 0;
    WORD minorVersion = 0;
    WORD flags = 0; // LIBFLAGS
    std::u16string helpString;
    std::u16string helpFile;
    DWORD helpContext = 0;
    std::vector<TypeLibType> types;
};

// Makes a library object serving data; *lib receives its first reference.
HRESULT CreateTypeLibrary(TypeLibData data, ITypeLib** lib);

// Case-insensitive name comparison as type libraries use it (ASCII letters fold).
bool SameName(const std::u16string& a, const OLECHAR* b);

// A new BSTR holding text, or null for empty text; false when out of memory.
bool MakeBstr(const std::u16string& text, BSTR* out);

} // namespace platform
