// Arbitrary bytes as a type library description, loaded as a module's embedded text is, and
// every type it describes walked by its attributes, functions and names.
#include "com/TypeLib.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ITypeLib* lib = nullptr;
    if (FAILED(platform::LoadTypeLibFromText(reinterpret_cast<const char*>(data), size, &lib)) || !lib)
        return 0;
    const UINT count = lib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info)) || !info)
            continue;
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&attr)) && attr) {
            for (UINT f = 0; f < attr->cFuncs; ++f) {
                FUNCDESC* func = nullptr;
                if (FAILED(info->GetFuncDesc(f, &func)) || !func)
                    continue;
                BSTR names[8] = {};
                UINT got = 0;
                if (SUCCEEDED(info->GetNames(func->memid, names, 8, &got))) {
                    for (UINT n = 0; n < got; ++n)
                        SysFreeString(names[n]);
                }
                info->ReleaseFuncDesc(func);
            }
            info->ReleaseTypeAttr(attr);
        }
        info->Release();
    }
    lib->Release();
    return 0;
}
