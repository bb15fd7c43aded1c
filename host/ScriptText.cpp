#include "ScriptText.h"

#include "win32/CodePage.h"

namespace host {

std::u16string ScriptTextToWide(const char* text, size_t length) {
    std::u16string wide;
    wide.reserve(length);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char c = bytes[i];
        size_t extra;
        unsigned long cp;
        if (c < 0x80) {
            wide += static_cast<char16_t>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            wide += u'\uFFFD';
            ++i;
            continue;
        }
        bool good = i + extra < length;
        for (size_t k = 1; good && k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                good = false;
            else
                cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        if (!good || cp > 0x10FFFF) {
            wide += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (cp >> 10));
            wide += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            wide += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return wide;
}

std::string ScriptTextToUtf8(const char* text, size_t length) {
    return platform::WideToUtf8(ScriptTextToWide(text, length));
}

std::string ScriptStringUtf8(duk_context* ctx, duk_idx_t idx) {
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, idx, &length);
    return text ? ScriptTextToUtf8(text, length) : std::string();
}

std::u16string ScriptStringWide(duk_context* ctx, duk_idx_t idx) {
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, idx, &length);
    return text ? ScriptTextToWide(text, length) : std::u16string();
}

void PushWideText(duk_context* ctx, const char16_t* text, size_t length) {
    std::string bytes;
    bytes.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        char16_t unit = text[i];
        if (unit < 0x80) {
            bytes += static_cast<char>(unit);
        } else if (unit < 0x800) {
            bytes += static_cast<char>(0xC0 | (unit >> 6));
            bytes += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            bytes += static_cast<char>(0xE0 | (unit >> 12));
            bytes += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    duk_push_lstring(ctx, bytes.data(), bytes.size());
}

} // namespace host
