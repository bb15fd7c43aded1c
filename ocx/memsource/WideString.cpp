/*
 * Copies, compares and measures wide strings unit by unit; apart from the out-pointer of
 * DuplicateWideString, no pointer is checked for null.
 */
#include "memsource/WideString.h"

#include "com/TaskMem.h"
#include "win32/Errors.h"

#include <cstring>

LPWSTR CopyWideString(LPWSTR pDest, LPCWSTR pSource, int n) {
    if (n <= 0)
        return pDest;
    int i = 0;
    for (; i < n - 1; ++i) {
        pDest[i] = pSource[i];
        // The terminator has just been copied. Otherwise, with n = 4, "abcdef" leaves the loop at
        // i = 3 and becomes "abc".
        if (pSource[i] == 0)
            return pDest;
    }
    pDest[i] = 0;
    return pDest;
}

int CompareWideStrings(LPCWSTR a, LPCWSTR b) {
    for (;; ++a, ++b) {
        // Widening to int keeps the sign right: 0xFFFF against 0x0041 gives 65470, not a negative
        // value.
        int difference = static_cast<int>(static_cast<uint16_t>(*a)) -
                         static_cast<int>(static_cast<uint16_t>(*b));
        if (difference != 0 || *a == 0)
            return difference;
    }
}

int WideStringLength(LPCWSTR s) {
    int length = 0;
    while (s[length] != 0)
        ++length;
    return length;
}

HRESULT DuplicateWideString(LPCWSTR pSource, LPWSTR* ppCopy) {
    if (ppCopy == nullptr)
        return E_POINTER;
    SIZE_T cb = (static_cast<SIZE_T>(WideStringLength(pSource)) + 1) * sizeof(WCHAR);
    *ppCopy = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
    if (*ppCopy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(*ppCopy, pSource, cb);
    return S_OK;
}
