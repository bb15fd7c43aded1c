/*
 * Carries a buffer's data length, times, flags and media type between the holders of a sample. One
 * flag word decides which of the stored values count, so clearing a flag is enough to retire a
 * time without touching its field. The attached type is owned by the sample, and
 * AM_SAMPLE_TYPECHANGED is kept set exactly while one is attached. GetProperties and SetProperties
 * move the same state as one block whose length selects the fields that take part. The last
 * Release resets the state before the sample goes back to its pool.
 */
#include "memsource/PooledSample.h"

#include "graph/VfwErrors.h"
#include "memsource/AllocatorBase.h"
#include "memsource/ComObjectBase.h"
#include "memsource/MediaTypeRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {
// Where each field of AM_SAMPLE2_PROPERTIES ends: a field takes part only when the valid bytes
// of a block reach this far.
#define SAMPLE_FIELD_END(field)                                                                    \
    static_cast<DWORD>(offsetof(AM_SAMPLE2_PROPERTIES, field) +                                    \
                       sizeof(static_cast<AM_SAMPLE2_PROPERTIES*>(nullptr)->field))

const DWORD kPropertiesSize = sizeof(AM_SAMPLE2_PROPERTIES);
// The flags a caller may pass to SetProperties. The private media time flag is left out, so a
// block that carries it is refused.
const DWORD kSettableFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL |
                             AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TYPECHANGED |
                             AM_SAMPLE_TIMEVALID | AM_SAMPLE_TIMEDISCONTINUITY |
                             AM_SAMPLE_FLUSH_ON_PAUSE | AM_SAMPLE_STOPVALID;
} // namespace

// The count starts at 0 because a new sample is free until the allocator hands it out, and the
// valid length starts as the whole buffer.
CPooledSample::CPooledSample(CAllocatorBase* pPool, BYTE* pbBuffer, LONG length)
    : m_dwSampleFlags(0), m_dwTypeFlags(0), m_pbData(pbBuffer), m_lValidLength(length),
      m_lCapacity(length), m_pPool(pPool), m_pNextFree(nullptr), m_rtStart(0), m_rtStop(0),
      m_llMediaStart(0), m_lMediaSpan(0), m_pSampleType(nullptr), m_dwStream(0), m_lRefCount(0) {}

CPooledSample::~CPooledSample() {
    DeleteTaskMediaType(m_pSampleType);
}

STDMETHODIMP CPooledSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown)
        return ReturnInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPooledSample::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_lRefCount));
}

STDMETHODIMP_(ULONG) CPooledSample::Release() {
    // Only the last holder can release a count of 1, so it needs no atomic decrement.
    if (__atomic_load_n(&m_lRefCount, __ATOMIC_ACQUIRE) == 1) {
        __atomic_store_n(&m_lRefCount, 0, __ATOMIC_RELAXED);
    } else {
        LONG count = InterlockedDecrement(&m_lRefCount);
        if (count != 0)
            return static_cast<ULONG>(count);
    }
    // Everything is reset before ReleaseBuffer, because from then on another thread may be given
    // this sample.
    if (m_dwSampleFlags & AM_SAMPLE_TYPECHANGED)
        SetMediaType(nullptr);
    // This also drops the private media time flag; the time fields keep old values that no longer
    // count.
    m_dwSampleFlags = 0;
    m_dwTypeFlags = 0;
    m_dwStream = 0;
    // The allocator may delete the sample (and itself) before this returns.
    static_cast<IMemAllocator*>(m_pPool)->ReleaseBuffer(this);
    return 0;
}

STDMETHODIMP CPooledSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = m_pbData;
    return S_OK;
}

STDMETHODIMP_(LONG) CPooledSample::GetSize() {
    return m_lCapacity;
}

STDMETHODIMP CPooledSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    // The stop flag is tested first because it vouches for both times. With only a start of 500
    // the caller gets 500 and 501 together with VFW_S_NO_STOP_TIME. The addition is done unsigned
    // so that the largest start does not overflow a signed value.
    if (m_dwSampleFlags & AM_SAMPLE_STOPVALID) {
        *pTimeStart = m_rtStart;
        *pTimeEnd = m_rtStop;
        return S_OK;
    }
    if (!(m_dwSampleFlags & AM_SAMPLE_TIMEVALID))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_rtStart;
    *pTimeEnd = static_cast<REFERENCE_TIME>(static_cast<ULONGLONG>(m_rtStart) + 1);
    return VFW_S_NO_STOP_TIME;
}

// A null start withdraws both times, and a null end keeps only the start. The old stop value then
// stays in its field but is not reported as valid, since its flag is cleared.
STDMETHODIMP CPooledSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_dwSampleFlags &= ~static_cast<DWORD>(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    } else if (pTimeEnd == nullptr) {
        m_rtStart = *pTimeStart;
        m_dwSampleFlags |= AM_SAMPLE_TIMEVALID;
        m_dwSampleFlags &= ~static_cast<DWORD>(AM_SAMPLE_STOPVALID);
    } else {
        m_rtStart = *pTimeStart;
        m_rtStop = *pTimeEnd;
        m_dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

void CPooledSample::SetFlag(DWORD flag, BOOL on) {
    if (on)
        m_dwSampleFlags |= flag;
    else
        m_dwSampleFlags &= ~flag;
}

STDMETHODIMP CPooledSample::IsSyncPoint() {
    return (m_dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

STDMETHODIMP CPooledSample::SetSyncPoint(BOOL bIsSyncPoint) {
    SetFlag(AM_SAMPLE_SPLICEPOINT, bIsSyncPoint);
    return S_OK;
}

STDMETHODIMP CPooledSample::IsPreroll() {
    return (m_dwSampleFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

STDMETHODIMP CPooledSample::SetPreroll(BOOL bIsPreroll) {
    SetFlag(AM_SAMPLE_PREROLL, bIsPreroll);
    return S_OK;
}

STDMETHODIMP_(LONG) CPooledSample::GetActualDataLength() {
    return m_lValidLength;
}

STDMETHODIMP CPooledSample::SetActualDataLength(LONG length) {
    if (length > m_lCapacity)
        return VFW_E_BUFFER_OVERFLOW;
    m_lValidLength = length;
    return S_OK;
}

// The caller receives its own clone and has to free it. S_FALSE with a null pointer means that no
// type is attached, which is not an error.
STDMETHODIMP CPooledSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr)
        return E_POINTER;
    *ppMediaType = nullptr;
    if (!(m_dwSampleFlags & AM_SAMPLE_TYPECHANGED))
        return S_FALSE;
    *ppMediaType = CloneTaskMediaType(m_pSampleType);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Takes ownership of pType and frees the previous type. Setting the flag from the pointer keeps
// the two in agreement, also for null.
void CPooledSample::AttachType(AM_MEDIA_TYPE* pType) {
    DeleteTaskMediaType(m_pSampleType);
    m_pSampleType = pType;
    SetFlag(AM_SAMPLE_TYPECHANGED, pType != nullptr);
}

STDMETHODIMP CPooledSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (pMediaType == nullptr) {
        AttachType(nullptr);
        return S_OK;
    }
    // Copied before the attached type goes, so that the sample's own type (as GetProperties
    // shows it) can be given back.
    AM_MEDIA_TYPE* pCopy = CloneTaskMediaType(pMediaType);
    // If the clone failed, pCopy is null: the old type is dropped, its flag is cleared and the
    // caller gets E_OUTOFMEMORY.
    AttachType(pCopy);
    return pCopy != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CPooledSample::IsDiscontinuity() {
    return (m_dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

STDMETHODIMP CPooledSample::SetDiscontinuity(BOOL bDiscontinuity) {
    SetFlag(AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity);
    return S_OK;
}

STDMETHODIMP CPooledSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    if (!(m_dwSampleFlags & kMediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_llMediaStart;
    *pTimeEnd = static_cast<LONGLONG>(static_cast<ULONGLONG>(m_llMediaStart) +
                                      static_cast<ULONGLONG>(static_cast<LONGLONG>(m_lMediaSpan)));
    return S_OK;
}

// Unlike SetTime, a start without an end is refused. The end is stored as a 32-bit distance from
// the start, so the two must lie close enough for that distance to fit a LONG.
STDMETHODIMP CPooledSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_dwSampleFlags &= ~kMediaTimeValid;
        return S_OK;
    }
    if (pTimeEnd == nullptr)
        return E_POINTER;
    m_llMediaStart = *pTimeStart;
    // Subtracting the low 32 bits gives the right span even across a 32-bit boundary: 4294967290
    // to 4294967300 has low words 4294967290 and 4, and the difference wraps to 10.
    m_lMediaSpan =
        static_cast<LONG>(static_cast<DWORD>(*pTimeEnd) - static_cast<DWORD>(*pTimeStart));
    m_dwSampleFlags |= kMediaTimeValid;
    return S_OK;
}

// Copies at most the caller's size, so a 4-byte request gets only cbData, with the value 4. The
// type in the block is the sample's own pointer, not a clone: the caller must not free it, and it
// dies when the type is replaced or the sample is released.
STDMETHODIMP CPooledSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (cbProperties == 0)
        return S_OK;
    if (pbProperties == nullptr)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES properties = {};
    DWORD n = std::min(cbProperties, kPropertiesSize);
    properties.cbData = n;
    properties.dwTypeSpecificFlags = m_dwTypeFlags;
    // The private media time flag is masked out, which also lets the block be passed back to
    // SetProperties without being refused for it.
    properties.dwSampleFlags = m_dwSampleFlags & ~kMediaTimeValid;
    properties.lActual = m_lValidLength;
    properties.tStart = m_rtStart;
    properties.tStop = m_rtStop;
    properties.dwStreamId = m_dwStream;
    properties.pMediaType = (m_dwSampleFlags & AM_SAMPLE_TYPECHANGED) ? m_pSampleType : nullptr;
    properties.pbBuffer = m_pbData;
    properties.cbBuffer = m_lCapacity;
    std::memcpy(pbProperties, &properties, n);
    return S_OK;
}

// Works in two phases: it checks the block and clones the new type, then stores the fields, so a
// failing call leaves the sample as it was. Fields beyond the valid bytes keep their present
// values.
STDMETHODIMP CPooledSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    if (cbProperties < sizeof(DWORD))
        return S_OK;
    if (pbProperties == nullptr)
        return E_POINTER;
    DWORD cbData;
    std::memcpy(&cbData, pbProperties, sizeof(DWORD));
    if (cbData > kPropertiesSize)
        return E_INVALIDARG;
    // The smaller of both sizes counts. A block with cbData 12 covers the type-specific flags and
    // the sample flags but not lActual, which ends at byte 16.
    DWORD n = std::min(cbProperties, cbData);
    AM_SAMPLE2_PROPERTIES block = {};
    std::memcpy(&block, pbProperties, n);
    auto covers = [n](DWORD fieldEnd) { return n >= fieldEnd; };

    // Every check comes before the first change.
    if (covers(SAMPLE_FIELD_END(dwSampleFlags))) {
        if (block.dwSampleFlags & ~kSettableFlags)
            return E_INVALIDARG;
        // Marking the time valid for the first time needs a block that reaches through tStop;
        // otherwise the flag would vouch for times nobody supplied. A sample whose time is already
        // valid may keep its stored values.
        if ((block.dwSampleFlags & AM_SAMPLE_TIMEVALID) &&
            !(m_dwSampleFlags & AM_SAMPLE_TIMEVALID) && !covers(SAMPLE_FIELD_END(tStop)))
            return E_INVALIDARG;
    }
    // The buffer belongs to the allocator and cannot be exchanged; null means that the caller does
    // not name it.
    if (covers(SAMPLE_FIELD_END(pbBuffer)) && block.pbBuffer != nullptr &&
        block.pbBuffer != m_pbData)
        return E_INVALIDARG;
    if (covers(SAMPLE_FIELD_END(cbBuffer))) {
        if (block.cbBuffer != 0 && block.cbBuffer != m_lCapacity)
            return E_INVALIDARG;
        if (block.cbBuffer < block.lActual)
            return E_INVALIDARG;
    }
    bool replaceType =
        covers(SAMPLE_FIELD_END(pMediaType)) && (block.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    AM_MEDIA_TYPE* pNewType = nullptr;
    if (replaceType) {
        if (block.pMediaType == nullptr)
            return E_POINTER;
        // Cloned while the old type still exists, because the block may hold the very pointer
        // GetProperties returned.
        pNewType = CloneTaskMediaType(block.pMediaType);
        if (pNewType == nullptr)
            return E_OUTOFMEMORY;
    }

    if (covers(SAMPLE_FIELD_END(dwStreamId)))
        m_dwStream = block.dwStreamId;
    // The media time flag is carried over, since the block cannot express it.
    if (covers(SAMPLE_FIELD_END(dwSampleFlags)))
        m_dwSampleFlags = block.dwSampleFlags | (m_dwSampleFlags & kMediaTimeValid);
    if (covers(SAMPLE_FIELD_END(dwTypeSpecificFlags)))
        m_dwTypeFlags = block.dwTypeSpecificFlags;
    if (covers(SAMPLE_FIELD_END(lActual)))
        m_lValidLength = block.lActual;
    if (covers(SAMPLE_FIELD_END(tStop)))
        m_rtStop = block.tStop;
    if (covers(SAMPLE_FIELD_END(tStart)))
        m_rtStart = block.tStart;
    if (replaceType) {
        DeleteTaskMediaType(m_pSampleType);
        m_pSampleType = pNewType;
    }
    // The flag is derived from the pointer again, whatever the block said. A block without
    // AM_SAMPLE_TYPECHANGED therefore does not detach a type; SetMediaType(nullptr) does.
    SetFlag(AM_SAMPLE_TYPECHANGED, m_pSampleType != nullptr);
    return S_OK;
}
