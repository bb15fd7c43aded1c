// Routines on null-terminated wide strings (16-bit units ending in a zero unit).
#pragma once

#include "win32/Types.h"

// Copies at most n - 1 units of the source and always leaves a terminator within the first n
// units of the destination (n = 0 writes nothing). Returns the destination.
LPWSTR CopyWideString(LPWSTR pDest, LPCWSTR pSource, int n);
// 0 when equal, else the first differing units as unsigned 16-bit values subtracted (a - b).
int CompareWideStrings(LPCWSTR a, LPCWSTR b);
// Units before the terminator.
int WideStringLength(LPCWSTR s);
// A task-memory copy with its terminator, which the caller frees with CoTaskMemFree.
// E_POINTER for a null out-pointer; E_OUTOFMEMORY (and null stored) when no memory is left.
HRESULT DuplicateWideString(LPCWSTR pSource, LPWSTR* ppCopy);
