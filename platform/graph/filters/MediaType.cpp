#include "graph/filters/MediaType.h"

#include "com/TaskMem.h"

#include <cstring>
#include <utility>

namespace platform::graph::filters {

namespace {

void ResetFields(AM_MEDIA_TYPE& type) {
    std::memset(&type, 0, sizeof type);
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = 1;
}

} // namespace

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
    if (dst == nullptr || src == nullptr)
        return E_POINTER;
    *dst = *src;
    if (src->cbFormat != 0 && src->pbFormat != nullptr) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (dst->pbFormat == nullptr) {
            dst->cbFormat = 0;
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        dst->cbFormat = 0;
        dst->pbFormat = nullptr;
    }
    if (dst->pUnk != nullptr)
        dst->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.pbFormat != nullptr)
        CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk != nullptr)
        type.pUnk->Release();
    type.pUnk = nullptr;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr)
        return nullptr;
    if (src == nullptr) {
        ResetFields(*type);
    } else if (FAILED(CopyMediaType(type, src))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr)
        return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

bool MediaTypeFits(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE& pattern) {
    if (pattern.majortype != GUID_NULL && type.majortype != pattern.majortype)
        return false;
    if (pattern.subtype != GUID_NULL && type.subtype != pattern.subtype)
        return false;
    if (pattern.formattype == GUID_NULL)
        return true;
    if (type.formattype != pattern.formattype || type.cbFormat != pattern.cbFormat)
        return false;
    return type.cbFormat == 0 ||
           std::memcmp(type.pbFormat, pattern.pbFormat, type.cbFormat) == 0;
}

bool IsPartialMediaType(const AM_MEDIA_TYPE& pattern) {
    return pattern.majortype == GUID_NULL || pattern.subtype == GUID_NULL ||
           pattern.formattype == GUID_NULL;
}

MediaType::MediaType() : AM_MEDIA_TYPE() {
    ResetFields(*this);
}

MediaType::MediaType(REFGUID major, REFGUID sub, REFGUID format) : MediaType() {
    majortype = major;
    subtype = sub;
    formattype = format;
}

MediaType::MediaType(const AM_MEDIA_TYPE& other) : MediaType() {
    Set(other);
}

MediaType::MediaType(const MediaType& other) : MediaType() {
    Set(other);
}

MediaType::MediaType(MediaType&& other) noexcept : AM_MEDIA_TYPE(other) {
    ResetFields(other);
}

MediaType::~MediaType() {
    FreeMediaType(*this);
}

MediaType& MediaType::operator=(const MediaType& other) {
    if (this != &other)
        Set(other);
    return *this;
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
    if (this != &other) {
        FreeMediaType(*this);
        static_cast<AM_MEDIA_TYPE&>(*this) = other;
        ResetFields(other);
    }
    return *this;
}

HRESULT MediaType::Set(const AM_MEDIA_TYPE& other) {
    if (&other == this)
        return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &other);
}

bool MediaType::SetFormat(const void* format, ULONG size) {
    BYTE* block = nullptr;
    if (size != 0) {
        block = static_cast<BYTE*>(CoTaskMemAlloc(size));
        if (block == nullptr)
            return false;
        std::memcpy(block, format, size);
    }
    if (pbFormat != nullptr)
        CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = size;
    return true;
}

void MediaType::Clear() {
    FreeMediaType(*this);
    ResetFields(*this);
}

bool MediaType::operator==(const AM_MEDIA_TYPE& other) const {
    return majortype == other.majortype && subtype == other.subtype &&
           formattype == other.formattype && cbFormat == other.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

} // namespace platform::graph::filters
