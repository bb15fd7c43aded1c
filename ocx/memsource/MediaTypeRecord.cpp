/*
 * Copies and frees media types along with the format block and the pUnk reference they own.
 * CopyTypeInto and FreeMediaTypeFormat do the work on plain structures; the record's methods and
 * the task-memory clone and delete functions build on them. Copying overwrites the destination
 * without freeing it, so code that replaces a live type must free it first, as Assign does.
 */
#include "memsource/MediaTypeRecord.h"

#include "com/TaskMem.h"

#include <cstring>

CMediaTypeRecord::CMediaTypeRecord() : AM_MEDIA_TYPE() {
    ResetToDefaults();
}

CMediaTypeRecord::~CMediaTypeRecord() {
    ReleaseFormat();
}

void CMediaTypeRecord::ResetToDefaults() {
    AM_MEDIA_TYPE& self = *this;
    std::memset(static_cast<void*>(&self), 0, sizeof(AM_MEDIA_TYPE));
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

void CMediaTypeRecord::ReleaseFormat() {
    FreeMediaTypeFormat(this);
}

HRESULT CMediaTypeRecord::Assign(const AM_MEDIA_TYPE& src) {
    // Without this test the release below would free the block that is about to be copied.
    if (&src == static_cast<const AM_MEDIA_TYPE*>(this))
        return S_OK;
    ReleaseFormat();
    return CopyTypeInto(this, &src);
}

CMediaTypeRecord& CMediaTypeRecord::operator=(const AM_MEDIA_TYPE& src) {
    Assign(src);
    return *this;
}

CMediaTypeRecord& CMediaTypeRecord::operator=(const CMediaTypeRecord& src) {
    Assign(src);
    return *this;
}

bool CMediaTypeRecord::IsPartial() const {
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaTypeRecord::FitsPattern(const AM_MEDIA_TYPE* pPattern) const {
    if (pPattern->majortype != GUID_NULL && pPattern->majortype != majortype)
        return false;
    if (pPattern->subtype != GUID_NULL && pPattern->subtype != subtype)
        return false;
    // A pattern without a formattype leaves the format block uncompared; one that names it needs
    // equal size and equal bytes as well.
    if (pPattern->formattype == GUID_NULL)
        return true;
    if (pPattern->formattype != formattype)
        return false;
    if (cbFormat != pPattern->cbFormat)
        return false;
    // Two empty blocks match, and pbFormat is not read, as it may be null.
    if (cbFormat == 0)
        return true;
    return std::memcmp(pbFormat, pPattern->pbFormat, cbFormat) == 0;
}

HRESULT CopyTypeInto(AM_MEDIA_TYPE* pDest, const AM_MEDIA_TYPE* pSource) {
    *pDest = *pSource;
    if (pSource->cbFormat != 0) {
        pDest->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pSource->cbFormat));
        if (pDest->pbFormat == nullptr) {
            // The structure copy brought over the source's size and pUnk. Clearing them keeps a
            // later FreeMediaTypeFormat from releasing a reference that was never taken.
            pDest->cbFormat = 0;
            pDest->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pDest->pbFormat, pSource->pbFormat, pSource->cbFormat);
    }
    if (pDest->pUnk != nullptr)
        pDest->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CloneTaskMediaType(const AM_MEDIA_TYPE* pSource) {
    auto* pType = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pType == nullptr)
        return nullptr;
    if (FAILED(CopyTypeInto(pType, pSource))) {
        // A failed copy owns nothing, so just the structure has to be freed.
        CoTaskMemFree(pType);
        return nullptr;
    }
    return pType;
}

void DeleteTaskMediaType(AM_MEDIA_TYPE* pType) {
    if (pType == nullptr)
        return;
    FreeMediaTypeFormat(pType);
    CoTaskMemFree(pType);
}

void FreeMediaTypeFormat(AM_MEDIA_TYPE* pType) {
    // The size, not the pointer, decides whether there is a block to free. Clearing the fields
    // makes a second call do nothing.
    if (pType->cbFormat != 0) {
        CoTaskMemFree(pType->pbFormat);
        pType->cbFormat = 0;
        pType->pbFormat = nullptr;
    }
    if (pType->pUnk != nullptr) {
        pType->pUnk->Release();
        pType->pUnk = nullptr;
    }
}
