// BSTR allocation: [DWORD byte length][characters][null character] in one task-memory block.
#include "com/Variant.h"

#include "com/TaskMem.h"

#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(DWORD);

BYTE* BlockOf(BSTR bstr) {
    return reinterpret_cast<BYTE*>(bstr) - kPrefix;
}

// A new BSTR of byteLength content bytes, copied from source or zeroed; null on failure.
BSTR AllocateBytes(const void* source, size_t byteLength) {
    // The length must fit the 32-bit prefix together with the terminator.
    if (byteLength > 0xFFFFFFFFu - kPrefix - sizeof(OLECHAR))
        return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(kPrefix + byteLength + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    DWORD length = static_cast<DWORD>(byteLength);
    std::memcpy(block, &length, kPrefix);
    BYTE* content = block + kPrefix;
    if (source)
        std::memcpy(content, source, byteLength);
    else
        std::memset(content, 0, byteLength);
    // An odd byte length still ends with a whole null character after it.
    std::memset(content + byteLength, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(content);
}

size_t TextLength(const OLECHAR* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    return AllocateBytes(text, TextLength(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocateBytes(text, static_cast<size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) {
    return AllocateBytes(bytes, length);
}

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
    if (!bstr)
        return FALSE;
    BSTR fresh = text ? AllocateBytes(text, TextLength(text) * sizeof(OLECHAR)) : nullptr;
    if (text && !fresh)
        return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
    if (!bstr)
        return FALSE;
    BSTR fresh = AllocateBytes(text, static_cast<size_t>(length) * sizeof(OLECHAR));
    if (!fresh)
        return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

void SysFreeString(BSTR bstr) {
    if (bstr)
        CoTaskMemFree(BlockOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr)
        return 0;
    DWORD length;
    std::memcpy(&length, BlockOf(bstr), kPrefix);
    return length;
}

UINT SysStringLen(BSTR bstr) {
    return SysStringByteLen(bstr) / sizeof(OLECHAR);
}

} // extern "C"
