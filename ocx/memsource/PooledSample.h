// CPooledSample: IMediaSample2 over one buffer inside its allocator's block. Its count is 0
// while it lies in the allocator's free list and 1 when GetBuffer hands it out; the Release
// that brings it back to 0 clears its flags, type flags, stream id and attached media type
// and returns it to the allocator. Only the allocator deletes samples. Counts change
// atomically; the other fields are used by one holder at a time and are not locked.
#pragma once

#include "graph/SampleInterfaces.h"

class CAllocatorBase;

class CPooledSample : public IMediaSample2 {
public:
    CPooledSample(CAllocatorBase* pPool, BYTE* pbBuffer, LONG length);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;
    // Deletes the attached media type.
    virtual ~CPooledSample();

private:
    friend class CAllocatorBase;

    // The sample's own flag: the media times are valid. Never shown to callers.
    static const DWORD kMediaTimeValid = 0x20;

    void SetFlag(DWORD flag, BOOL on);
    void AttachType(AM_MEDIA_TYPE* pType);

    DWORD m_dwSampleFlags;
    DWORD m_dwTypeFlags;
    BYTE* const m_pbData;
    LONG m_lValidLength;
    const LONG m_lCapacity;
    CAllocatorBase* const m_pPool;
    // guarded by the pool's lock while the sample is free
    CPooledSample* m_pNextFree;
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtStop;
    LONGLONG m_llMediaStart;
    LONG m_lMediaSpan;
    AM_MEDIA_TYPE* m_pSampleType;
    DWORD m_dwStream;
    volatile LONG m_lRefCount;
};
