#include "win32/CodePage.h"

#include "win32/CallBoundary.h"
#include "win32/Errors.h"
#include "win32/Handle.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>

namespace {

const UINT kAnsiCodePage = 936;
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// iconv descriptors keep conversion state, so each thread opens its own and keeps it.
class IconvCache {
public:
    IconvCache() = default;
    IconvCache(const IconvCache&) = delete;
    IconvCache& operator=(const IconvCache&) = delete;
    ~IconvCache() {
        for (auto& entry : m_descriptors) {
            if (entry.second != kNoDescriptor)
                iconv_close(entry.second);
        }
    }

    // A descriptor reset to its initial state, or kNoDescriptor when iconv lacks the pair.
    iconv_t Get(const std::string& to, const std::string& from) {
        const std::string key = to + "<" + from;
        auto it = m_descriptors.find(key);
        if (it == m_descriptors.end())
            it = m_descriptors.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
        if (it->second != kNoDescriptor)
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    std::map<std::string, iconv_t> m_descriptors;
};

IconvCache& ThreadIconv() {
    thread_local IconvCache cache;
    return cache;
}

enum class CodePageKind { Utf8, Iconv, Unknown };

struct CodePageInfo {
    CodePageKind kind = CodePageKind::Unknown;
    std::string iconvName;
    UINT number = 0;
};

CodePageInfo Resolve(UINT codePage) {
    CodePageInfo info;
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP)
        codePage = kAnsiCodePage;
    info.number = codePage;
    if (codePage == CP_UTF8) {
        info.kind = CodePageKind::Utf8;
        return info;
    }
    if (codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001)
        return info; // UTF-16 and UTF-32 are not multi-byte code pages
    info.iconvName = "CP" + std::to_string(codePage);
    if (ThreadIconv().Get("UTF-16LE", info.iconvName) != kNoDescriptor)
        info.kind = CodePageKind::Iconv;
    return info;
}

bool IsLeadByte(UINT codePage, unsigned char b) {
    switch (codePage) {
    case 936:
    case 949:
    case 950:
        return b >= 0x81 && b <= 0xFE;
    case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    default:
        return false;
    }
}

bool IsTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// UTF-8 to UTF-16; each ill-formed subsequence becomes one U+FFFD. False if one was met.
bool DecodeUtf8(const unsigned char* in, size_t n, std::u16string& out) {
    bool wellFormed = true;
    size_t i = 0;
    while (i < n) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        }
        size_t taken = 1;
        bool ok = length != 0;
        while (ok && taken < length) {
            if (i + taken >= n) {
                ok = false;
                break;
            }
            const unsigned char c = in[i + taken];
            const bool inRange = taken == 1 ? (c >= low && c <= high) : IsContinuation(c);
            if (!inRange) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
            ++taken;
        }
        if (ok) {
            AppendUtf16(out, cp);
        } else {
            out.push_back(0xFFFD);
            wellFormed = false;
        }
        i += taken;
    }
    return wellFormed;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. False if one was met.
bool EncodeUtf8(const char16_t* in, size_t n, std::string& out) {
    bool wellFormed = true;
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
            wellFormed = false;
        } else {
            AppendUtf8(out, u);
        }
    }
    return wellFormed;
}

// A code page to UTF-16 through iconv; each byte sequence it cannot convert becomes '?'.
bool DecodeCodePage(const CodePageInfo& info, const char* in, size_t n, std::u16string& out) {
    iconv_t cd = ThreadIconv().Get("UTF-16LE", info.iconvName);
    if (cd == kNoDescriptor)
        return false;
    bool wellFormed = true;
    char* input = const_cast<char*>(in);
    size_t inputLeft = n;
    char16_t chunk[1024];
    while (inputLeft > 0) {
        char* output = reinterpret_cast<char*>(chunk);
        size_t outputLeft = sizeof(chunk);
        const size_t result = iconv(cd, &input, &inputLeft, &output, &outputLeft);
        const int error = errno;
        out.append(chunk, (sizeof(chunk) - outputLeft) / sizeof(char16_t));
        if (result != static_cast<size_t>(-1))
            continue;
        if (error == E2BIG)
            continue;
        // EILSEQ or EINVAL: an unknown, ill-formed or cut-off character.
        const unsigned char b = static_cast<unsigned char>(*input);
        size_t skip = 1;
        if (IsLeadByte(info.number, b) && inputLeft >= 2 &&
            IsTrailByte(static_cast<unsigned char>(input[1])))
            skip = 2;
        out.push_back(u'?');
        wellFormed = false;
        input += skip;
        inputLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return wellFormed;
}

// UTF-16 to a code page through iconv; each character it cannot hold becomes defaultBytes.
// False if iconv lacks the code page.
bool EncodeCodePage(const CodePageInfo& info, const char16_t* in, size_t n,
                    const std::string& defaultBytes, std::string& out, bool& usedDefault) {
    iconv_t cd = ThreadIconv().Get(info.iconvName, "UTF-16LE");
    if (cd == kNoDescriptor)
        return false;
    const char* start = reinterpret_cast<const char*>(in);
    char* input = const_cast<char*>(start);
    size_t inputLeft = n * sizeof(char16_t);
    char chunk[2048];
    while (inputLeft > 0) {
        char* output = chunk;
        size_t outputLeft = sizeof(chunk);
        const size_t result = iconv(cd, &input, &inputLeft, &output, &outputLeft);
        const int error = errno;
        out.append(chunk, sizeof(chunk) - outputLeft);
        if (result != static_cast<size_t>(-1) || error == E2BIG)
            continue;
        const size_t index = static_cast<size_t>(input - start) / sizeof(char16_t);
        size_t skip = 1;
        if (in[index] >= 0xD800 && in[index] <= 0xDBFF && index + 1 < n &&
            in[index + 1] >= 0xDC00 && in[index + 1] <= 0xDFFF)
            skip = 2;
        out += defaultBytes;
        usedDefault = true;
        input += skip * sizeof(char16_t);
        inputLeft -= skip * sizeof(char16_t);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

} // namespace

extern "C" UINT GetACP(void) {
    return kAnsiCodePage;
}

extern "C" UINT GetOEMCP(void) {
    return kAnsiCodePage;
}

extern "C" BOOL IsDBCSLeadByte(BYTE testChar) {
    return IsLeadByte(kAnsiCodePage, testChar);
}

extern "C" BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP)
        codePage = kAnsiCodePage;
    return IsLeadByte(codePage, testChar);
}

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                                   LPWSTR wide, int wideCount) {
    return platform::Win32CallBoundary("MultiByteToWideChar", 0, [&]() -> int {
        if (!multiByte || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 ||
            (wideCount > 0 && !wide)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const CodePageInfo info = Resolve(codePage);
        if (info.kind == CodePageKind::Unknown) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const DWORD allowed =
            info.kind == CodePageKind::Utf8
                ? MB_ERR_INVALID_CHARS
                : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
        if ((flags & ~allowed) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        const size_t length =
            multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
        std::u16string converted;
        const bool wellFormed =
            info.kind == CodePageKind::Utf8
                ? DecodeUtf8(reinterpret_cast<const unsigned char*>(multiByte), length, converted)
                : DecodeCodePage(info, multiByte, length, converted);
        if (!wellFormed && (flags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        const int needed = static_cast<int>(converted.size());
        if (wideCount == 0)
            return needed;
        if (needed > wideCount) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(wide, converted.data(), converted.size() * sizeof(WCHAR));
        return needed;
    });
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                                   LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                                   LPBOOL usedDefaultChar) {
    return platform::Win32CallBoundary("WideCharToMultiByte", 0, [&]() -> int {
        if (!wide || wideCount == 0 || wideCount < -1 || multiByteCount < 0 ||
            (multiByteCount > 0 && !multiByte)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const CodePageInfo info = Resolve(codePage);
        if (info.kind == CodePageKind::Unknown) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const size_t length =
            wideCount == -1 ? platform::WideLength(wide) + 1 : static_cast<size_t>(wideCount);
        std::string converted;
        if (info.kind == CodePageKind::Utf8) {
            if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
                SetLastError(ERROR_INVALID_FLAGS);
                return 0;
            }
            if (defaultChar || usedDefaultChar) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            if (!EncodeUtf8(wide, length, converted) && (flags & WC_ERR_INVALID_CHARS)) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
        } else {
            const DWORD allowed = WC_NO_BEST_FIT_CHARS | WC_COMPOSITECHECK | WC_DEFAULTCHAR |
                                  WC_DISCARDNS | WC_SEPCHARS;
            if (flags & ~allowed) {
                SetLastError(ERROR_INVALID_FLAGS);
                return 0;
            }
            std::string defaultBytes = "?";
            if (defaultChar && *defaultChar) {
                const bool twoBytes =
                    IsLeadByte(info.number, static_cast<unsigned char>(defaultChar[0])) &&
                    defaultChar[1] != '\0';
                defaultBytes.assign(defaultChar, twoBytes ? 2 : 1);
            }
            bool usedDefault = false;
            EncodeCodePage(info, wide, length, defaultBytes, converted, usedDefault);
            if (usedDefaultChar)
                *usedDefaultChar = usedDefault ? TRUE : FALSE;
        }
        const int needed = static_cast<int>(converted.size());
        if (multiByteCount == 0)
            return needed;
        if (needed > multiByteCount) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(multiByte, converted.data(), converted.size());
        return needed;
    });
}

namespace platform {

namespace {
bool IsAscii(const std::string& s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}
} // namespace

std::u16string AnsiToWide(const std::string& ansi) {
    std::u16string wide;
    DecodeCodePage(Resolve(CP_ACP), ansi.data(), ansi.size(), wide);
    return wide;
}

std::string WideToAnsi(const std::u16string& wide) {
    std::string ansi;
    bool usedDefault = false;
    EncodeCodePage(Resolve(CP_ACP), wide.data(), wide.size(), "?", ansi, usedDefault);
    return ansi;
}

std::string WideToUtf8(const std::u16string& wide) {
    std::string utf8;
    EncodeUtf8(wide.data(), wide.size(), utf8);
    return utf8;
}

std::u16string Utf8ToWide(const std::string& utf8) {
    std::u16string wide;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), wide);
    return wide;
}

std::string AnsiToUtf8(const std::string& ansi) {
    return IsAscii(ansi) ? ansi : WideToUtf8(AnsiToWide(ansi));
}

std::string Utf8ToAnsi(const std::string& utf8) {
    return IsAscii(utf8) ? utf8 : WideToAnsi(Utf8ToWide(utf8));
}

size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    if (s) {
        while (s[n])
            ++n;
    }
    return n;
}

} // namespace platform
