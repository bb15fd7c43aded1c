// Media types and small helpers for the media-source tests. Test type n is a full
// MEDIATYPE_Stream type whose subtype carries n in its first field.
#pragma once

#include "graph/MediaTypes.h"
#include "memsource/MediaTypeRecord.h"

#include <string>

namespace memsourcetest {

inline GUID Subtype(int n) {
    return GUID{static_cast<uint32_t>(n), 0x5E57, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

// n for a test subtype, else -1.
inline int SubtypeTag(const GUID& subtype) {
    return subtype.Data2 == 0x5E57 ? static_cast<int>(subtype.Data1) : -1;
}

// Fills a record with test type n (formattype FORMAT_None, no format block).
inline void MakeType(CMediaTypeRecord* pType, int n) {
    pType->ReleaseFormat();
    pType->ResetToDefaults();
    pType->majortype = MEDIATYPE_Stream;
    pType->subtype = Subtype(n);
    pType->formattype = FORMAT_None;
}

inline std::string Tagged(const char* what, int n) {
    return std::string(what) + ":" + std::to_string(n);
}

} // namespace memsourcetest
