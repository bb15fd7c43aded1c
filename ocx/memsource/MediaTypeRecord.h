// CMediaTypeRecord: an AM_MEDIA_TYPE held as a value (exactly its fields, nothing else), so a
// record serves wherever an AM_MEDIA_TYPE is expected. The record owns its format block (task
// memory, when cbFormat is non-zero) and one reference on pUnk (when non-null). Not locked:
// the holder serialises access.
#pragma once

#include "graph/MediaTypes.h"

class CMediaTypeRecord : public AM_MEDIA_TYPE {
public:
    // Every byte zero except bFixedSizeSamples = TRUE and lSampleSize = 1.
    CMediaTypeRecord();
    ~CMediaTypeRecord();
    CMediaTypeRecord(const CMediaTypeRecord&) = delete;

    // Sets the default state without freeing anything.
    void ResetToDefaults();
    // Frees the format block (when cbFormat is non-zero) and releases pUnk.
    void ReleaseFormat();
    // A deep copy of src (nothing for the record itself); E_OUTOFMEMORY leaves the record
    // with src's fields but no format block and no pUnk.
    HRESULT Assign(const AM_MEDIA_TYPE& src);
    CMediaTypeRecord& operator=(const AM_MEDIA_TYPE& src);
    CMediaTypeRecord& operator=(const CMediaTypeRecord& src);

    // True when majortype or formattype is GUID_NULL.
    bool IsPartial() const;
    // True when this (full) type satisfies the pattern, whose GUID_NULL fields match anything.
    bool FitsPattern(const AM_MEDIA_TYPE* pPattern) const;

    // Views a plain AM_MEDIA_TYPE as a record, for the operations above (no fields are added).
    static const CMediaTypeRecord* From(const AM_MEDIA_TYPE* pType) {
        return static_cast<const CMediaTypeRecord*>(pType);
    }
};

static_assert(sizeof(CMediaTypeRecord) == sizeof(AM_MEDIA_TYPE), "a record is an AM_MEDIA_TYPE");

// Copies src into dst with a new task-memory format block and an AddRef on pUnk; dst's old
// contents are not freed. On E_OUTOFMEMORY dst owns nothing (no block, no pUnk).
HRESULT CopyTypeInto(AM_MEDIA_TYPE* pDest, const AM_MEDIA_TYPE* pSource);
// A task-memory AM_MEDIA_TYPE holding a deep copy, or null when memory runs out. The receiver
// frees it with DeleteTaskMediaType.
AM_MEDIA_TYPE* CloneTaskMediaType(const AM_MEDIA_TYPE* pSource);
// Frees a task-memory AM_MEDIA_TYPE with its format block and pUnk reference; null is ignored.
void DeleteTaskMediaType(AM_MEDIA_TYPE* pType);
// Frees the format block and pUnk reference of any AM_MEDIA_TYPE, leaving the structure.
void FreeMediaTypeFormat(AM_MEDIA_TYPE* pType);
