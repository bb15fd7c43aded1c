// CString: the framework's narrow string, holding text in the ANSI code page (936, GBK).
// A value type: copies are independent. Searches and case changes respect double-byte
// characters, so a byte such as '\\' (0x5C) that is the second half of a GBK character is never
// found or changed on its own.
#pragma once

#include "win32/Types.h"

#include <cstdarg>
#include <string>

typedef char TCHAR;
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;
#ifndef _T
#define _T(x) x
#endif

class CString {
public:
    CString() = default;
    CString(const CString& other) = default;
    CString(CString&& other) noexcept = default;
    // A null pointer gives an empty string.
    CString(LPCSTR text);
    CString(LPCSTR text, int length);
    explicit CString(char ch, int repeat = 1);
    ~CString() = default;

    CString& operator=(const CString& other) = default;
    CString& operator=(CString&& other) noexcept = default;
    CString& operator=(LPCSTR text);
    CString& operator=(char ch);

    CString& operator+=(const CString& other);
    CString& operator+=(LPCSTR text);
    CString& operator+=(char ch);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const { return m_text[static_cast<size_t>(index)]; }
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch) { m_text[static_cast<size_t>(index)] = ch; }

    operator LPCTSTR() const { return m_text.c_str(); }

    // Ordinal (byte) comparison; <0, 0 or >0.
    int Compare(LPCSTR text) const;
    // Ignores the case of the single-byte letters A-Z.
    int CompareNoCase(LPCSTR text) const;

    // Index of the first match at or after `start` (a character boundary), or -1. A start
    // beyond the end finds nothing; an empty substring is found at `start`.
    int Find(char ch) const { return Find(ch, 0); }
    int Find(char ch, int start) const;
    int Find(LPCSTR sub) const { return Find(sub, 0); }
    int Find(LPCSTR sub, int start) const;
    int ReverseFind(char ch) const;
    int FindOneOf(LPCSTR charSet) const;

    // Extraction: counts are clamped to the string, so Left(100) of "abc" is "abc".
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    // Single-byte letters only; the bytes of double-byte characters are left as they are.
    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    void TrimLeft();
    void TrimRight();
    // Replaces every occurrence; returns how many were replaced.
    int Replace(char oldCh, char newCh);
    int Replace(LPCSTR oldText, LPCSTR newText);

    // printf-style formatting (vsnprintf) replacing the content.
    void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(LPCSTR format, va_list args);

    // A writable buffer of at least minLength characters plus a terminator, holding the current
    // text. Valid until ReleaseBuffer or any other change; ReleaseBuffer(-1) takes the length up
    // to the first null character, ReleaseBuffer(n) exactly n characters.
    LPTSTR GetBuffer(int minLength);
    LPTSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // Loads string resource `id` from the current resource module (AfxGetResourceHandle()).
    // False, and the string unchanged, when there is no such string.
    BOOL LoadString(UINT id);

    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCSTR b);
CString operator+(LPCSTR a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, LPCSTR b);
bool operator==(LPCSTR a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, LPCSTR b);
bool operator!=(LPCSTR a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator<(const CString& a, LPCSTR b);
bool operator<(LPCSTR a, const CString& b);
bool operator>(const CString& a, const CString& b);
bool operator>(const CString& a, LPCSTR b);
bool operator>(LPCSTR a, const CString& b);
bool operator<=(const CString& a, const CString& b);
bool operator>=(const CString& a, const CString& b);

// Copies string resource `id` of the current resource module into `buffer` (truncated to
// size - 1 bytes, always terminated); returns the length copied, 0 when it does not exist.
int AfxLoadString(UINT id, LPTSTR buffer, UINT size);

namespace platform {
// String `id` of a module's string table (the first language found); false when missing or
// empty.
bool LoadStringResource(HMODULE module, UINT id, std::string* text);
// Whether a byte starts a double-byte character in code page 936.
inline bool IsGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
} // namespace platform
