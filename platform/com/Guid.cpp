/*
 * Converts GUIDs between their 16-byte value and their text, in narrow strings and in OLECHAR
 * strings. Both parsing routes end in ParseBare, which reads the 36 characters inside the braces;
 * wide text is first narrowed to ASCII so that one parser serves both. Formatting starts in
 * GuidToString, whose result StringFromGUID2 widens and AllocString places in task memory. A
 * parser writes the caller's GUID after the whole text has been accepted, so a failed parse leaves
 * it as it was.
 */
#include "com/Guid.h"

#include "com/TaskMem.h"

#include <cstdio>

namespace {

constexpr int kGuidChars = 38; // "{8-4-4-4-12}" without the terminator

// Gives -1 for the terminator too, which is how ParseBare stops inside a text that ends early.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses exactly the 36 characters "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
bool ParseBare(const char* s, GUID* guid) {
    static const int dashes[] = {8, 13, 18, 23};
    uint8_t bytes[16];
    int nibble = 0;
    for (int i = 0; i < 36; ++i) {
        bool dash = i == dashes[0] || i == dashes[1] || i == dashes[2] || i == dashes[3];
        if (dash) {
            if (s[i] != '-')
                return false;
            continue;
        }
        int v = HexValue(s[i]);
        if (v < 0)
            return false;
        // The first digit of a pair assigns the byte and so also initialises it; the second is
        // merged in. "7F" gives 0x70, then 0x7F.
        if (nibble % 2 == 0)
            bytes[nibble / 2] = static_cast<uint8_t>(v << 4);
        else
            bytes[nibble / 2] |= static_cast<uint8_t>(v);
        ++nibble;
    }
    // The text has the most significant byte first, so these fields are built by shifts; a plain
    // copy would reverse them on a little-endian machine. "0000010C" arrives as 00 00 01 0C and
    // becomes 0x10C.
    guid->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                  (uint32_t(bytes[2]) << 8) | bytes[3];
    guid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = bytes[8 + i];
    return true;
}

// Narrows a wide string that must be plain ASCII; false on any other character or when longer
// than the limit.
bool NarrowAscii(LPCOLESTR text, std::string* out, size_t limit) {
    out->clear();
    for (; *text; ++text) {
        if (*text > 0x7F || out->size() >= limit)
            return false;
        out->push_back(static_cast<char>(*text));
    }
    return true;
}

bool ParseBracedWide(LPCOLESTR text, GUID* guid) {
    std::string narrow;
    // The length test must come before front() and back(), which are undefined on an empty string.
    if (!NarrowAscii(text, &narrow, kGuidChars) || narrow.size() != kGuidChars ||
        narrow.front() != '{' || narrow.back() != '}')
        return false;
    return ParseBare(narrow.c_str() + 1, guid);
}

HRESULT AllocString(REFGUID guid, LPOLESTR* text) {
    if (!text)
        return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
    if (!*text)
        return E_OUTOFMEMORY;
    // The buffer has exactly the size StringFromGUID2 demands, so its result needs no check.
    StringFromGUID2(guid, *text, kGuidChars + 1);
    return S_OK;
}

} // namespace

namespace platform {

std::string GuidToString(REFGUID guid) {
    char buffer[kGuidChars + 1];
    // Zero padding fixes the length at 38, which StringFromGUID2 relies on when it copies that
    // many characters.
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return buffer;
}

bool GuidFromString(const char* text, GUID* guid) {
    if (!text || !guid)
        return false;
    size_t length = std::strlen(text);
    if (length == kGuidChars && text[0] == '{' && text[kGuidChars - 1] == '}')
        return ParseBare(text + 1, guid);
    if (length == kGuidChars - 2)
        return ParseBare(text, guid);
    return false;
}

} // namespace platform

extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
    // A cchMax of 38 is refused: the terminator makes it 39.
    if (!buffer || cchMax < kGuidChars + 1)
        return 0;
    std::string narrow = platform::GuidToString(guid);
    for (int i = 0; i < kGuidChars; ++i)
        buffer[i] = static_cast<OLECHAR>(narrow[static_cast<size_t>(i)]);
    buffer[kGuidChars] = 0;
    return kGuidChars + 1;
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid)
        return E_INVALIDARG;
    // Null text is accepted and means GUID_NULL, whereas an empty string fails to parse.
    if (!text) {
        *clsid = GUID_NULL;
        return S_OK;
    }
    GUID parsed;
    if (!ParseBracedWide(text, &parsed))
        return CO_E_CLASSSTRING;
    *clsid = parsed;
    return S_OK;
}

extern "C" HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
    if (!iid)
        return E_INVALIDARG;
    if (!text) {
        *iid = GUID_NULL;
        return S_OK;
    }
    GUID parsed;
    if (!ParseBracedWide(text, &parsed))
        return CO_E_IIDSTRING;
    *iid = parsed;
    return S_OK;
}

extern "C" HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    return AllocString(clsid, text);
}

extern "C" HRESULT StringFromIID(REFIID iid, LPOLESTR* text) {
    return AllocString(iid, text);
}
