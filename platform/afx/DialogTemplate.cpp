/*
 * Decodes the packed bytes of a dialog resource. LoadDialogTemplate finds the resource and hands
 * its bytes and size to ParseDialogTemplate, which reads the fields one after another in stored
 * order. The caller's template is written when the whole resource has been read without error.
 */
#include "afx/DialogTemplate.h"

#include "afx/ResourceFormat.h"
#include "win32/Resource.h"

namespace platform {

bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* dialog) {
    resfmt::Reader r(data, size);
    if (r.U32() != resfmt::kDialogMagic)
        return false;
    DialogTemplate d;
    d.style = r.U32();
    d.exStyle = r.U32();
    d.x = r.I16();
    d.y = r.I16();
    d.cx = r.I16();
    d.cy = r.I16();
    d.menu = r.Text();
    d.className = r.Text();
    d.caption = r.Text();
    d.pointSize = r.U16();
    d.weight = r.U16();
    d.italic = r.U8();
    d.charset = r.U8();
    d.fontFace = r.Text();
    WORD count = r.U16();
    // The count comes from the data and may be as high as 65535; testing the reader on each turn
    // stops a truncated resource from adding control after control.
    for (WORD i = 0; i < count && !r.failed; ++i) {
        DialogControl c;
        c.style = r.U32();
        c.exStyle = r.U32();
        c.x = r.I16();
        c.y = r.I16();
        c.cx = r.I16();
        c.cy = r.I16();
        c.id = r.I32();
        c.classAtom = r.U16();
        c.className = r.Text();
        c.textResource = r.U16();
        c.text = r.Text();
        d.controls.push_back(std::move(c));
    }
    // Bytes left over are refused as well as missing ones, since either means the layout does not
    // match.
    if (r.failed || !r.AtEnd())
        return false;
    *dialog = std::move(d);
    return true;
}

bool LoadDialogTemplate(HMODULE module, LPCSTR name, DialogTemplate* dialog) {
    HRSRC resource = FindResourceA(module, name, RT_DIALOG);
    if (!resource)
        return false;
    return ParseDialogTemplate(LockResource(LoadResource(module, resource)),
                               SizeofResource(module, resource), dialog);
}

} // namespace platform
