// Code pages: the ANSI code page is 936 (GBK), as on the system's home machines.
#pragma once

#include "win32/Types.h"

#include <string>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

extern "C" {
// 936 for both; the process has no other code page.
UINT GetACP(void);
UINT GetOEMCP(void);
// Whether a byte starts a two-byte character of the ANSI code page (or of codePage).
BOOL IsDBCSLeadByte(BYTE testChar);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
// Code pages: CP_ACP, CP_OEMCP and CP_THREAD_ACP (all 936), CP_UTF8, or any other number that
// iconv knows as "CPnnn"; another value fails with ERROR_INVALID_PARAMETER.
// Published contracts: a count of -1 includes the terminator; an output size of 0 asks for the
// size needed; a too-small buffer fails with ERROR_INSUFFICIENT_BUFFER. Characters that the
// code page cannot hold become its default character ('?') and set *usedDefaultChar; with
// CP_UTF8 both must be null. Ill-formed input becomes '?' from a code page and U+FFFD from
// UTF-8, or fails with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS (or
// WC_ERR_INVALID_CHARS for unpaired surrogates going to UTF-8). No best-fit mapping is made.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);
}

namespace platform {
// Conversions used throughout the platform (no terminators in the results); what cannot be
// converted becomes '?' (code page) or U+FFFD (Unicode), as in the calls above. Thread-safe.
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
std::u16string AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::u16string& wide);
std::string WideToUtf8(const std::u16string& wide);
std::u16string Utf8ToWide(const std::string& utf8);
// Length of a null-terminated wide string.
size_t WideLength(const WCHAR* s);
} // namespace platform
