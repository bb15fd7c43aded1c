// MediaType: an AM_MEDIA_TYPE that owns its format block (COM task memory) and its pUnk, so
// the platform's filters can keep, copy and compare types as values. The free functions work
// on plain AM_MEDIA_TYPE structures as the published contract hands them around.
#pragma once

#include "graph/MediaTypes.h"

namespace platform::graph::filters {

// Deep copy of src into dst (whose own contents are not freed): the format block is copied
// into new task memory and pUnk AddRef'd. E_OUTOFMEMORY leaves dst without a format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// Frees the format block and releases pUnk; the structure stays, with both cleared.
void FreeMediaType(AM_MEDIA_TYPE& type);
// A task-memory copy for an enumerator or GetMediaType (null when memory runs out); the
// receiver frees it with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
// FreeMediaType and then the task-memory structure itself; null is allowed.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Whether `type` fits `pattern`: each GUID of the pattern that is not GUID_NULL must be equal
// (major type, subtype, format type); a pattern with a format type also compares the blocks.
bool MediaTypeFits(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern);
// Whether the pattern leaves the major type, subtype or format type open.
bool IsPartialMediaType(const AM_MEDIA_TYPE& pattern);

class MediaType : public AM_MEDIA_TYPE {
public:
    // Every GUID null, no format, fixed-size samples of 1 byte.
    MediaType();
    MediaType(REFGUID major, REFGUID sub, REFGUID format = GUID_NULL);
    // A copy that runs out of memory keeps the GUIDs and loses the format block.
    explicit MediaType(const AM_MEDIA_TYPE& other);
    MediaType(const MediaType& other);
    MediaType(MediaType&& other) noexcept;
    ~MediaType();
    MediaType& operator=(const MediaType& other);
    MediaType& operator=(MediaType&& other) noexcept;

    // Replaces this type by a copy; E_OUTOFMEMORY when the format block cannot be copied.
    HRESULT Set(const AM_MEDIA_TYPE& other);
    // Replaces the format block by a copy of `size` bytes; false when memory runs out.
    bool SetFormat(const void* format, ULONG size);
    // Back to the state of a new MediaType.
    void Clear();

    bool operator==(const AM_MEDIA_TYPE& other) const;
};

} // namespace platform::graph::filters
