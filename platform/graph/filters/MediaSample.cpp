#include "graph/filters/MediaSample.h"

#include "graph/VfwErrors.h"
#include "graph/filters/MediaType.h"
#include "graph/filters/MemAllocator.h"

#include <cstddef>
#include <cstring>

namespace platform::graph::filters {

MediaSample::MediaSample(MemAllocator* allocator, BYTE* buffer, LONG size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size), m_type(nullptr) {
    ResetProperties();
}

MediaSample::~MediaSample() {
    DeleteMediaType(m_type);
}

void MediaSample::ResetProperties() {
    m_actual = 0;
    m_flags = 0;
    m_start = m_stop = 0;
    m_mediaTimeValid = false;
    m_mediaStart = m_mediaStop = 0;
    DeleteMediaType(m_type);
    m_type = nullptr;
}

STDMETHODIMP MediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MediaSample::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) MediaSample::Release() {
    ULONG left = --m_refs;
    if (left == 0)
        m_allocator->ReleaseBuffer(this);
    return left;
}

STDMETHODIMP MediaSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = m_buffer;
    return S_OK;
}

STDMETHODIMP_(LONG) MediaSample::GetSize() {
    return m_size;
}

STDMETHODIMP MediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    if (!(m_flags & AM_SAMPLE_TIMEVALID))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_start;
    if (!(m_flags & AM_SAMPLE_STOPVALID)) {
        *pTimeEnd = m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_stop;
    return S_OK;
}

STDMETHODIMP MediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    m_flags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    if (pTimeStart == nullptr)
        return S_OK;
    m_start = *pTimeStart;
    m_flags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd != nullptr) {
        m_stop = *pTimeEnd;
        m_flags |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

STDMETHODIMP MediaSample::IsSyncPoint() {
    return (m_flags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

STDMETHODIMP MediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    m_flags = bIsSyncPoint ? (m_flags | AM_SAMPLE_SPLICEPOINT) : (m_flags & ~AM_SAMPLE_SPLICEPOINT);
    return S_OK;
}

STDMETHODIMP MediaSample::IsPreroll() {
    return (m_flags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

STDMETHODIMP MediaSample::SetPreroll(BOOL bIsPreroll) {
    m_flags = bIsPreroll ? (m_flags | AM_SAMPLE_PREROLL) : (m_flags & ~AM_SAMPLE_PREROLL);
    return S_OK;
}

STDMETHODIMP_(LONG) MediaSample::GetActualDataLength() {
    return m_actual;
}

STDMETHODIMP MediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_size)
        return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

STDMETHODIMP MediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr)
        return E_POINTER;
    *ppMediaType = nullptr;
    if (m_type == nullptr)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_type);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP MediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    DeleteMediaType(m_type);
    m_type = nullptr;
    m_flags &= ~AM_SAMPLE_TYPECHANGED;
    if (pMediaType == nullptr)
        return S_OK;
    m_type = CreateMediaType(pMediaType);
    if (m_type == nullptr)
        return E_OUTOFMEMORY;
    m_flags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

STDMETHODIMP MediaSample::IsDiscontinuity() {
    return (m_flags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

STDMETHODIMP MediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    m_flags = bDiscontinuity ? (m_flags | AM_SAMPLE_DATADISCONTINUITY)
                             : (m_flags & ~AM_SAMPLE_DATADISCONTINUITY);
    return S_OK;
}

STDMETHODIMP MediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    if (!m_mediaTimeValid)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_mediaStart;
    *pTimeEnd = m_mediaStop;
    return S_OK;
}

STDMETHODIMP MediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_mediaTimeValid = false;
        return S_OK;
    }
    if (pTimeEnd == nullptr)
        return E_POINTER;
    m_mediaStart = *pTimeStart;
    m_mediaStop = *pTimeEnd;
    m_mediaTimeValid = true;
    return S_OK;
}

STDMETHODIMP MediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (pbProperties == nullptr)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES props = {};
    props.cbData = cbProperties < sizeof props ? cbProperties : sizeof props;
    props.dwSampleFlags = m_flags;
    props.lActual = m_actual;
    props.tStart = m_start;
    props.tStop = m_stop;
    props.dwStreamId = AM_STREAM_MEDIA;
    props.pMediaType = m_type; // not a copy: valid while the sample is held
    props.pbBuffer = m_buffer;
    props.cbBuffer = m_size;
    std::memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

STDMETHODIMP MediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (pbProperties == nullptr)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES props = {};
    DWORD size = cbProperties < sizeof props ? cbProperties : sizeof props;
    std::memcpy(&props, pbProperties, size);
    auto covers = [size](size_t end) { return size >= end; };
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer) + sizeof(BYTE*)) &&
        props.pbBuffer != nullptr && props.pbBuffer != m_buffer)
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual) + sizeof(LONG)) &&
        (props.lActual < 0 || props.lActual > m_size))
        return VFW_E_BUFFER_OVERFLOW;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(AM_MEDIA_TYPE*)) &&
        (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) {
        HRESULT hr = SetMediaType(props.pMediaType);
        if (FAILED(hr))
            return hr;
    }
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + sizeof(DWORD)))
        m_flags = props.dwSampleFlags;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual) + sizeof(LONG)))
        m_actual = props.lActual;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop) + sizeof(REFERENCE_TIME))) {
        m_start = props.tStart;
        m_stop = props.tStop;
    }
    return S_OK;
}

} // namespace platform::graph::filters
