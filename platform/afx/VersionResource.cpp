/*
 * Decodes a version resource into a VersionResource and looks up strings in it.
 * LoadVersionResource finds the resource's bytes in a module and passes them to
 * ParseVersionResource, which reads the fixed block, the string tables and the translations in
 * that order. Find then searches the parsed tables.
 */
#include "afx/VersionResource.h"

#include "afx/ResourceFormat.h"
#include "win32/Resource.h"

#include <cstring>

namespace platform {

const std::string* VersionResource::Find(const std::string& key, const std::string& name) const {
    for (const VersionStringTable& table : tables) {
        if (table.key != key)
            continue;
        // A table without the name does not end the search, so a later table with the same key can
        // still supply it.
        for (const auto& value : table.values) {
            if (value.first == name)
                return &value.second;
        }
    }
    return nullptr;
}

bool ParseVersionResource(const void* data, size_t size, VersionResource* version) {
    resfmt::Reader r(data, size);
    if (r.U32() != resfmt::kVersionMagic)
        return false;
    // Filled locally and moved out at the end, so a failed parse leaves the caller's object
    // untouched.
    VersionResource v;
    DWORD fixed[13];
    static_assert(sizeof(VS_FIXEDFILEINFO) == sizeof fixed, "13 DWORDs");
    for (DWORD& field : fixed)
        field = r.U32();
    std::memcpy(&v.fixed, fixed, sizeof fixed);
    WORD tables = r.U16();
    // The count comes from the data; testing the reader as well stops a truncated resource from
    // adding up to 65535 empty tables.
    for (WORD t = 0; t < tables && !r.failed; ++t) {
        VersionStringTable table;
        table.key = r.Text();
        WORD values = r.U16();
        for (WORD i = 0; i < values && !r.failed; ++i) {
            std::string name = r.Text();
            std::string value = r.Text();
            table.values.emplace_back(std::move(name), std::move(value));
        }
        v.tables.push_back(std::move(table));
    }
    WORD translations = r.U16();
    for (WORD i = 0; i < translations && !r.failed; ++i) {
        WORD language = r.U16();
        WORD codePage = r.U16();
        v.translations.emplace_back(language, codePage);
    }
    // Leftover bytes are refused too, as a sign that the counts and the data disagree.
    if (r.failed || !r.AtEnd() || v.fixed.dwSignature != VS_FFI_SIGNATURE)
        return false;
    *version = std::move(v);
    return true;
}

bool LoadVersionResource(HMODULE module, WORD id, VersionResource* version) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), RT_VERSION);
    if (!resource)
        return false;
    return ParseVersionResource(LockResource(LoadResource(module, resource)),
                                SizeofResource(module, resource), version);
}

} // namespace platform
