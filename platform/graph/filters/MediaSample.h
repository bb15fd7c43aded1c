// MediaSample: a sample of the platform's memory allocator (IMediaSample2). It is made and
// owned by its MemAllocator; the allocator hands it out with one reference and its last
// Release hands it back. A sample is used by one thread at a time (whoever holds it), so its
// properties take no lock; only the count is atomic.
#pragma once

#include "graph/SampleInterfaces.h"

#include <atomic>

namespace platform::graph::filters {

class MemAllocator;

class MediaSample final : public IMediaSample2 {
public:
    // `buffer` (size bytes) stays the allocator's.
    MediaSample(MemAllocator* allocator, BYTE* buffer, LONG size);
    ~MediaSample();
    MediaSample(const MediaSample&) = delete;
    MediaSample& operator=(const MediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The release to 0 returns the sample to its allocator.
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    // VFW_E_SAMPLE_TIME_NOT_SET without times; VFW_S_NO_STOP_TIME with a start alone (the
    // stop is then given as start + 1).
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // Null start clears both times; null end sets the start alone.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW past the size or below 0.
    STDMETHODIMP SetActualDataLength(LONG length) override;
    // S_FALSE and null when the type did not change.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

    // The allocator's own: clears every property but the buffer before the sample goes out.
    void ResetProperties();

private:
    MemAllocator* const m_allocator;
    BYTE* const m_buffer;
    const LONG m_size;
    std::atomic<ULONG> m_refs{0};
    LONG m_actual;
    DWORD m_flags; // AM_SAMPLE_… flags
    REFERENCE_TIME m_start;
    REFERENCE_TIME m_stop;
    bool m_mediaTimeValid;
    LONGLONG m_mediaStart;
    LONGLONG m_mediaStop;
    AM_MEDIA_TYPE* m_type; // task memory, owned; null when the type did not change
};

} // namespace platform::graph::filters
