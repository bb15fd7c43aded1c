#include "afx/String.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Whether byte `pos` of `s` starts a character (is not the trail byte of a GBK pair).
std::vector<bool> CharacterStarts(const std::string& s) {
    std::vector<bool> starts(s.size(), false);
    for (size_t i = 0; i < s.size(); ++i) {
        starts[i] = true;
        if (platform::IsGbkLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
            ++i;
    }
    return starts;
}

int Clamp(int value, int low, int high) {
    return std::max(low, std::min(value, high));
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

CString::CString(LPCSTR text) : m_text(text ? text : "") {}

CString::CString(LPCSTR text, int length) {
    if (text && length > 0)
        m_text.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
    if (repeat > 0)
        m_text.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(LPCSTR text) {
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator=(char ch) {
    m_text.assign(1, ch);
    return *this;
}

CString& CString::operator+=(const CString& other) {
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(LPCSTR text) {
    if (text)
        m_text += text;
    return *this;
}

CString& CString::operator+=(char ch) {
    m_text += ch;
    return *this;
}

int CString::Compare(LPCSTR text) const {
    return std::strcmp(m_text.c_str(), text ? text : "");
}

int CString::CompareNoCase(LPCSTR text) const {
    const char* a = m_text.c_str();
    const char* b = text ? text : "";
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(AsciiLower(*a));
        unsigned char cb = static_cast<unsigned char>(AsciiLower(*b));
        if (ca != cb || ca == 0)
            return ca < cb ? -1 : (ca > cb ? 1 : 0);
    }
}

int CString::Find(char ch, int start) const {
    if (start < 0 || static_cast<size_t>(start) >= m_text.size())
        return -1;
    std::vector<bool> starts = CharacterStarts(m_text);
    for (size_t i = static_cast<size_t>(start); i < m_text.size(); ++i) {
        if (starts[i] && m_text[i] == ch)
            return static_cast<int>(i);
    }
    return -1;
}

int CString::Find(LPCSTR sub, int start) const {
    if (!sub || start < 0 || static_cast<size_t>(start) > m_text.size())
        return -1;
    size_t n = std::strlen(sub);
    if (n == 0)
        return start;
    std::vector<bool> starts = CharacterStarts(m_text);
    for (size_t i = static_cast<size_t>(start); i + n <= m_text.size(); ++i) {
        if (starts[i] && m_text.compare(i, n, sub) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int CString::ReverseFind(char ch) const {
    std::vector<bool> starts = CharacterStarts(m_text);
    for (size_t i = m_text.size(); i-- > 0;) {
        if (starts[i] && m_text[i] == ch)
            return static_cast<int>(i);
    }
    return -1;
}

int CString::FindOneOf(LPCSTR charSet) const {
    if (!charSet)
        return -1;
    std::vector<bool> starts = CharacterStarts(m_text);
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (starts[i] && m_text[i] != '\0' && std::strchr(charSet, m_text[i]))
            return static_cast<int>(i);
    }
    return -1;
}

CString CString::Left(int count) const {
    int n = Clamp(count, 0, GetLength());
    return CString(m_text.c_str(), n);
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    int begin = Clamp(first, 0, GetLength());
    int n = Clamp(count, 0, GetLength() - begin);
    return CString(m_text.c_str() + begin, n);
}

CString CString::Right(int count) const {
    int n = Clamp(count, 0, GetLength());
    return CString(m_text.c_str() + (GetLength() - n), n);
}

void CString::MakeUpper() {
    std::vector<bool> starts = CharacterStarts(m_text);
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (starts[i])
            m_text[i] = AsciiUpper(m_text[i]);
    }
}

void CString::MakeLower() {
    std::vector<bool> starts = CharacterStarts(m_text);
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (starts[i])
            m_text[i] = AsciiLower(m_text[i]);
    }
}

void CString::MakeReverse() {
    // Characters are reversed, not bytes: a GBK pair keeps its byte order.
    std::vector<bool> starts = CharacterStarts(m_text);
    std::string reversed;
    reversed.reserve(m_text.size());
    size_t end = m_text.size();
    for (size_t i = m_text.size(); i-- > 0;) {
        if (starts[i]) {
            reversed.append(m_text, i, end - i);
            end = i;
        }
    }
    m_text.swap(reversed);
}

void CString::TrimLeft() {
    size_t i = 0;
    while (i < m_text.size() && IsSpace(m_text[i]))
        ++i;
    m_text.erase(0, i);
}

void CString::TrimRight() {
    size_t n = m_text.size();
    while (n > 0 && IsSpace(m_text[n - 1]))
        --n;
    m_text.resize(n);
}

int CString::Replace(char oldCh, char newCh) {
    std::vector<bool> starts = CharacterStarts(m_text);
    int count = 0;
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (starts[i] && m_text[i] == oldCh) {
            m_text[i] = newCh;
            ++count;
        }
    }
    return count;
}

int CString::Replace(LPCSTR oldText, LPCSTR newText) {
    if (!oldText || !*oldText)
        return 0;
    std::string replacement = newText ? newText : "";
    size_t n = std::strlen(oldText);
    std::vector<bool> starts = CharacterStarts(m_text);
    std::string result;
    int count = 0;
    size_t i = 0;
    while (i < m_text.size()) {
        if (starts[i] && i + n <= m_text.size() && m_text.compare(i, n, oldText) == 0) {
            result += replacement;
            i += n;
            ++count;
        } else {
            result += m_text[i++];
        }
    }
    m_text.swap(result);
    return count;
}

void CString::Format(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(LPCSTR format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        m_text.clear();
        return;
    }
    std::string result(static_cast<size_t>(n), '\0');
    std::vsnprintf(result.data(), result.size() + 1, format, args);
    m_text.swap(result);
}

LPTSTR CString::GetBuffer(int minLength) {
    if (minLength > GetLength())
        m_text.resize(static_cast<size_t>(minLength), '\0');
    return m_text.data();
}

LPTSTR CString::GetBufferSetLength(int length) {
    m_text.resize(static_cast<size_t>(std::max(length, 0)), '\0');
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0)
        newLength = static_cast<int>(std::strlen(m_text.c_str()));
    m_text.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, LPCSTR b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(LPCSTR a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(char a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

bool operator==(const CString& a, const CString& b) {
    return a.str() == b.str();
}
bool operator==(const CString& a, LPCSTR b) {
    return a.Compare(b) == 0;
}
bool operator==(LPCSTR a, const CString& b) {
    return b.Compare(a) == 0;
}
bool operator!=(const CString& a, const CString& b) {
    return !(a == b);
}
bool operator!=(const CString& a, LPCSTR b) {
    return !(a == b);
}
bool operator!=(LPCSTR a, const CString& b) {
    return !(a == b);
}
bool operator<(const CString& a, const CString& b) {
    return a.Compare(b) < 0;
}
bool operator<(const CString& a, LPCSTR b) {
    return a.Compare(b) < 0;
}
bool operator<(LPCSTR a, const CString& b) {
    return b.Compare(a) > 0;
}
bool operator>(const CString& a, const CString& b) {
    return a.Compare(b) > 0;
}
bool operator>(const CString& a, LPCSTR b) {
    return a.Compare(b) > 0;
}
bool operator>(LPCSTR a, const CString& b) {
    return b.Compare(a) < 0;
}
bool operator<=(const CString& a, const CString& b) {
    return a.Compare(b) <= 0;
}
bool operator>=(const CString& a, const CString& b) {
    return a.Compare(b) >= 0;
}
