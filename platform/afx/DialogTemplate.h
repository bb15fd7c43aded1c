// Dialog templates loaded from a module's RT_DIALOG resources (layout in ResourceFormat.h).
// Texts are in the ANSI code page; positions and sizes in dialog units.
#pragma once

#include "win32/Types.h"

#include <string>
#include <vector>

namespace platform {

struct DialogControl {
    DWORD style = 0;
    DWORD exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    LONG id = 0;
    WORD classAtom = 0;    // 0x80 button, 0x81 edit, 0x82 static, ...; 0 when named
    std::string className; // the name when classAtom is 0
    WORD textResource = 0; // image resource id of an icon or bitmap static, else 0
    std::string text;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;
    std::string className;
    std::string caption;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string fontFace;
    std::vector<DialogControl> controls;
};

// Parses a dialog resource; false when the bytes are not a complete template.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* dialog);
// Loads dialog `name` (MAKEINTRESOURCE(id) or a name) from a module; false when missing.
bool LoadDialogTemplate(HMODULE module, LPCSTR name, DialogTemplate* dialog);

} // namespace platform
