/*
 * Cuts one block of virtual memory into evenly spaced sample buffers. SetProperties checks and
 * records a layout and marks it as changed; CreateSamples later builds the block and its samples
 * from the recorded values, after discarding the earlier ones. Both run under m_poolLock, which
 * also guards the free list and the counts they share.
 */
#include "memsource/PageAllocator.h"

#include "com/Alloc.h"
#include "graph/VfwErrors.h"
#include "memsource/LockGuard.h"
#include "memsource/PooledSample.h"
#include "win32/Memory.h"

#include <cstring>

CPageAllocator::CPageAllocator(IUnknown* pOuter, HRESULT* phr)
    : CAllocatorBase(pOuter, phr, TRUE, TRUE), m_pbBlock(nullptr) {}

CPageAllocator::~CPageAllocator() {
    Decommit();
    CLockGuard guard(&m_poolLock);
    DiscardSamples();
}

void CPageAllocator::OnAllReturned() {}

STDMETHODIMP CPageAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                           ALLOCATOR_PROPERTIES* pActual) {
    if (pActual == nullptr || pRequest == nullptr)
        return E_POINTER;
    CLockGuard guard(&m_poolLock);
    std::memset(pActual, 0, sizeof(ALLOCATOR_PROPERTIES));

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const LONG align = pRequest->cbAlign;
    if (align == 0 || (info.dwAllocationGranularity & (static_cast<DWORD>(align) - 1)) != 0)
        return VFW_E_BADALIGN;
    if (m_bActive)
        return VFW_E_ALREADY_COMMITTED;
    // A sample that is not on the free list is still in use, and its buffer lies in the present
    // block.
    if (m_nFreeCount < m_nSamplesMade)
        return VFW_E_BUFFERS_OUTSTANDING;
    // A negative prefix would place the first buffer in front of the block.
    if (pRequest->cbPrefix < 0)
        return E_INVALIDARG;

    // With a buffer of 1000, a prefix of 16 and an alignment of 256 the total is 1016, the
    // remainder 248, so 8 is added and the buffer becomes 1008. The sum is formed in 64 bits so
    // that it cannot overflow.
    LONGLONG total = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
    if (align > 0) {
        LONGLONG remainder = ((total % align) + align) % align;
        if (remainder != 0)
            total += align - remainder;
    }
    m_cbSample = static_cast<LONG>(total - pRequest->cbPrefix);
    m_nBuffersWanted = pRequest->cBuffers;
    m_cbAlign = align;
    m_cbPrefix = pRequest->cbPrefix;
    pActual->cBuffers = m_nBuffersWanted;
    pActual->cbBuffer = m_cbSample;
    pActual->cbAlign = m_cbAlign;
    pActual->cbPrefix = m_cbPrefix;
    m_bLayoutChanged = TRUE;
    return S_OK;
}

HRESULT CPageAllocator::CreateSamples() {
    CLockGuard guard(&m_poolLock);
    HRESULT hr = CAllocatorBase::CreateSamples();
    if (FAILED(hr))
        return hr;
    // S_FALSE from the base ends the work with the present block and samples kept, and the caller
    // sees plain success.
    if (hr == S_FALSE)
        return S_OK;
    if (m_pbBlock != nullptr)
        DiscardSamples();

    SIZE_T stride = static_cast<SIZE_T>(m_cbSample) + static_cast<SIZE_T>(m_cbPrefix);
    if (m_cbAlign > 1 && stride % static_cast<SIZE_T>(m_cbAlign) != 0)
        stride += static_cast<SIZE_T>(m_cbAlign) - stride % static_cast<SIZE_T>(m_cbAlign);
    m_pbBlock = static_cast<BYTE*>(VirtualAlloc(
        nullptr, static_cast<SIZE_T>(m_nBuffersWanted) * stride, MEM_COMMIT, PAGE_READWRITE));
    if (m_pbBlock == nullptr)
        return E_OUTOFMEMORY;
    // The buffer starts behind its prefix: with a stride of 1024 and a prefix of 16, the offsets
    // are 16, 1040 and 2064. If a sample cannot be allocated, those already made stay counted and
    // on the free list, where DiscardSamples finds them.
    for (SIZE_T i = 0; m_nSamplesMade < m_nBuffersWanted; ++i) {
        auto* pSample = new (platform::nothrow)
            CPooledSample(this, m_pbBlock + i * stride + m_cbPrefix, m_cbSample);
        if (pSample == nullptr)
            return E_OUTOFMEMORY;
        PushFree(pSample);
        ++m_nSamplesMade;
    }
    // Cleared once the samples all exist, so a failure above leaves the layout marked as changed.
    m_bLayoutChanged = FALSE;
    return S_OK;
}

// Deletes the samples on the free list but frees the whole block, so no sample may be out when
// this is called.
void CPageAllocator::DiscardSamples() {
    while (CPooledSample* pSample = PopFree())
        delete pSample;
    m_nSamplesMade = 0;
    if (m_pbBlock != nullptr) {
        VirtualFree(m_pbBlock, 0, MEM_RELEASE);
        m_pbBlock = nullptr;
    }
}
