// Text between the script engine and the rest of the host. Duktape keeps strings as extended
// UTF-8, in which a UTF-16 surrogate may stand alone as a three-byte sequence (CESU-8), so the
// script's strings are taken apart and made here rather than by the plain UTF-8 conversions.
#pragma once

#include <duktape.h>

#include <cstddef>
#include <string>

namespace host {

// The UTF-16 code units of a script string (a bad sequence becomes U+FFFD).
std::u16string ScriptTextToWide(const char* text, size_t length);
// Well-formed UTF-8 for output: surrogate pairs are joined, a lone surrogate becomes U+FFFD.
std::string ScriptTextToUtf8(const char* text, size_t length);
// The string at idx (which must be a string) as UTF-8 / UTF-16.
std::string ScriptStringUtf8(duk_context* ctx, duk_idx_t idx);
std::u16string ScriptStringWide(duk_context* ctx, duk_idx_t idx);
// Pushes UTF-16 text as a script string with one script character per code unit.
void PushWideText(duk_context* ctx, const char16_t* text, size_t length);

} // namespace host
