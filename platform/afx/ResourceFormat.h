// The byte layouts of the resources that sonavel-rc compiles into a module and the framework
// loads back. All numbers are little-endian; a "text" is a u16 byte count followed by that
// many bytes in code page 936 (no terminator).
//
// RT_STRING (6): strings in blocks of 16, as Windows groups them: block id = (string id / 16)
//   + 1, holding for each of its 16 ids a text (count 0 for an id without a string).
// RT_DIALOG (5): u32 kDialogMagic; u32 style, exStyle; i16 x, y, cx, cy (dialog units);
//   text menu, class, caption; u16 pointSize, weight; u8 italic, charset; text font face;
//   u16 control count; per control: u32 style, exStyle; i16 x, y, cx, cy; i32 id;
//   u16 class atom (kClassButton... or 0 for a class named by the following text); text class
//   name; u16 text resource (the id of an image for ICON/BITMAP statics, else 0); text.
// RT_BITMAP (2) and RT_ICON (3): u32 kImageMagic; u16 width, height, colour count; the colours
//   as u32 0xAARRGGBB (alpha 0 is transparent); width x height u8 colour indices, top row
//   first.
// RT_GROUP_ICON (14): u32 kIconGroupMagic; u16 count; per image: u16 width, height, RT_ICON id.
// RT_VERSION (16): u32 kVersionMagic; VS_FIXEDFILEINFO as 13 u32; u16 string table count;
//   per table: text key (e.g. "040904b0"), u16 value count, per value: text name, text value;
//   u16 translation count; per translation: u16 language, u16 code page.
// Named types (e.g. "TYPELIB") and RT_RCDATA (10) hold the bytes of a file as they are.
#pragma once

#include "win32/Types.h"

#include <cstring>
#include <string>

namespace platform::resfmt {

constexpr DWORD kDialogMagic = 0x474C4453;    // "SDLG"
constexpr DWORD kImageMagic = 0x58495053;     // "SPIX"
constexpr DWORD kIconGroupMagic = 0x4F434953; // "SICO"
constexpr DWORD kVersionMagic = 0x52455653;   // "SVER"

constexpr WORD kClassButton = 0x0080;
constexpr WORD kClassEdit = 0x0081;
constexpr WORD kClassStatic = 0x0082;
constexpr WORD kClassListBox = 0x0083;
constexpr WORD kClassScrollBar = 0x0084;
constexpr WORD kClassComboBox = 0x0085;

constexpr WORD kTypeBitmap = 2;
constexpr WORD kTypeIcon = 3;
constexpr WORD kTypeDialog = 5;
constexpr WORD kTypeString = 6;
constexpr WORD kTypeRcData = 10;
constexpr WORD kTypeGroupIcon = 14;
constexpr WORD kTypeVersion = 16;

// Reads the layouts above from a resource's bytes; any read past the end sets `failed` and
// yields zeros, so a truncated resource is detected once, at the end of parsing.
class Reader {
public:
    Reader(const void* data, size_t size) : m_p(static_cast<const BYTE*>(data)), m_size(size) {}
    BYTE U8() { return Take(1) ? m_p[m_pos - 1] : 0; }
    WORD U16() {
        if (!Take(2))
            return 0;
        return static_cast<WORD>(m_p[m_pos - 2] | (m_p[m_pos - 1] << 8));
    }
    DWORD U32() {
        WORD low = U16();
        return low | (static_cast<DWORD>(U16()) << 16);
    }
    SHORT I16() { return static_cast<SHORT>(U16()); }
    LONG I32() { return static_cast<LONG>(U32()); }
    std::string Text() {
        WORD n = U16();
        if (!Take(n))
            return std::string();
        return std::string(reinterpret_cast<const char*>(m_p + m_pos - n), n);
    }
    const BYTE* Bytes(size_t n) { return Take(n) ? m_p + m_pos - n : nullptr; }
    bool failed = false;
    bool AtEnd() const { return m_pos == m_size; }

private:
    bool Take(size_t n) {
        if (failed || m_size - m_pos < n) {
            failed = true;
            return false;
        }
        m_pos += n;
        return true;
    }
    const BYTE* m_p;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace platform::resfmt
