// String resources: CString::LoadString and AfxLoadString.
#include "afx/ModuleState.h"
#include "afx/ResourceFormat.h"
#include "afx/String.h"
#include "win32/Resource.h"

#include <cstring>

namespace platform {

// String `id` of a module's string table (any language, the first found); false when the
// table has no such string or it is empty.
bool LoadStringResource(HMODULE module, UINT id, std::string* text) {
    if (id > 0xFFFF)
        return false;
    HRSRC block = FindResourceA(module, MAKEINTRESOURCEA((id >> 4) + 1), RT_STRING);
    if (!block)
        return false;
    resfmt::Reader reader(LockResource(LoadResource(module, block)), SizeofResource(module, block));
    std::string found;
    for (UINT i = 0; i <= (id & 15); ++i)
        found = reader.Text();
    if (reader.failed || found.empty())
        return false;
    text->swap(found);
    return true;
}

} // namespace platform

BOOL CString::LoadString(UINT id) {
    std::string text;
    if (!platform::LoadStringResource(AfxGetResourceHandle(), id, &text))
        return FALSE;
    m_text.swap(text);
    return TRUE;
}

int AfxLoadString(UINT id, LPTSTR buffer, UINT size) {
    if (!buffer || size == 0)
        return 0;
    std::string text;
    if (!platform::LoadStringResource(AfxGetResourceHandle(), id, &text)) {
        buffer[0] = '\0';
        return 0;
    }
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
