// The version resource of a module (RT_VERSION, layout in ResourceFormat.h).
#pragma once

#include "win32/Types.h"

#include <string>
#include <utility>
#include <vector>

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VOS__WINDOWS32 0x00000004L
#define VOS_NT_WINDOWS32 0x00040004L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L

namespace platform {

struct VersionStringTable {
    std::string key; // language and code page in hex, e.g. "040904b0"
    std::vector<std::pair<std::string, std::string>> values;
};

struct VersionResource {
    VS_FIXEDFILEINFO fixed{};
    std::vector<VersionStringTable> tables;
    std::vector<std::pair<WORD, WORD>> translations; // language, code page

    // The value of `name` in table `key`, or null.
    const std::string* Find(const std::string& key, const std::string& name) const;
};

bool ParseVersionResource(const void* data, size_t size, VersionResource* version);
bool LoadVersionResource(HMODULE module, WORD id, VersionResource* version);

} // namespace platform
