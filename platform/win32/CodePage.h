// Code pages: the ANSI code page is 936 (GBK), as on the system's home machines.
#pragma once

#include "win32/Types.h"

#include <string>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

extern "C" {
UINT GetACP(void);
// Published contracts: a count of -1 includes the terminator; an output size of 0 asks for the
// size needed; a too-small buffer fails with ERROR_INSUFFICIENT_BUFFER. Characters that the
// code page cannot hold become its default character ('?') and set *usedDefaultChar.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);
}

namespace platform {
// Conversions used throughout the platform (no terminators in the results).
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
std::u16string AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::u16string& wide);
std::string WideToUtf8(const std::u16string& wide);
std::u16string Utf8ToWide(const std::string& utf8);
// Length of a null-terminated wide string.
size_t WideLength(const WCHAR* s);
} // namespace platform
