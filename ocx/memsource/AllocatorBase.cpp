/*
 * Lends media samples from a linked free list and puts callers to sleep on a semaphore while the
 * list is empty. Commit opens the pool, GetBuffer pops a sample, ReleaseBuffer pushes it back and
 * wakes sleepers, and Decommit closes the pool to new requests. No sample is out when m_nFreeCount
 * equals m_nSamplesMade; that test ends a decommit, either in Decommit itself or in the
 * ReleaseBuffer that brings the last sample home. What must happen outside the pool lock is
 * decided under it, kept in a local variable and done once the guard's scope has closed.
 */
#include "memsource/AllocatorBase.h"

#include "graph/VfwErrors.h"
#include "memsource/LockGuard.h"
#include "memsource/PooledSample.h"

CAllocatorBase::CAllocatorBase(IUnknown* pOuter, HRESULT* phr, BOOL bCreateSemaphore,
                               BOOL bCallbacksAllowed)
    : CComObjectBase(pOuter), m_pFreeHead(nullptr), m_nFreeCount(0), m_hFreeSignal(nullptr),
      m_nWaiters(0), m_nBuffersWanted(0), m_nSamplesMade(0), m_cbSample(0), m_cbAlign(0),
      m_cbPrefix(0), m_bLayoutChanged(FALSE), m_bActive(FALSE), m_bDecommitPending(FALSE),
      m_pReleaseNotify(nullptr), m_bCallbacksAllowed(bCallbacksAllowed) {
    if (bCreateSemaphore) {
        // The count starts at 0 because a permit stands for a wake-up, not for a free sample.
        // WakeWaiters is what adds permits.
        m_hFreeSignal = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (m_hFreeSignal == nullptr && phr != nullptr)
            *phr = E_OUTOFMEMORY;
    }
}

CAllocatorBase::~CAllocatorBase() {
    if (m_hFreeSignal != nullptr)
        CloseHandle(m_hFreeSignal);
    if (m_pReleaseNotify != nullptr)
        m_pReleaseNotify->Release();
}

HRESULT CAllocatorBase::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMemAllocator || (riid == IID_IMemAllocatorCallbackTemp && m_bCallbacksAllowed))
        return ReturnInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
    return CComObjectBase::InnerQueryInterface(riid, ppv);
}

HRESULT CAllocatorBase::CreateSamples() {
    if (m_nBuffersWanted <= 0 || m_cbSample <= 0 || m_cbAlign <= 0)
        return VFW_E_SIZENOTSET;
    // Commit tests the result with FAILED, so S_FALSE lets it go on just as S_OK does.
    return m_bLayoutChanged ? S_OK : S_FALSE;
}

void CAllocatorBase::PushFree(CPooledSample* pSample) {
    pSample->m_pNextFree = m_pFreeHead;
    m_pFreeHead = pSample;
    ++m_nFreeCount;
}

CPooledSample* CAllocatorBase::PopFree() {
    CPooledSample* pSample = m_pFreeHead;
    if (pSample != nullptr) {
        m_pFreeHead = pSample->m_pNextFree;
        --m_nFreeCount;
    }
    return pSample;
}

void CAllocatorBase::WakeWaiters() {
    if (m_nWaiters > 0) {
        // Every waiter is released, even when only one sample came back. With three waiting and
        // one returned, at most one gets it; the others find the list empty, count themselves
        // again and go back to sleep. Zeroing the count stops the next call from issuing permits
        // for the same waiters twice.
        ReleaseSemaphore(m_hFreeSignal, m_nWaiters, nullptr);
        m_nWaiters = 0;
    }
}

STDMETHODIMP CAllocatorBase::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr)
        return E_POINTER;
    CLockGuard guard(&m_poolLock);
    pProps->cBuffers = m_nBuffersWanted;
    pProps->cbBuffer = m_cbSample;
    pProps->cbAlign = m_cbAlign;
    pProps->cbPrefix = m_cbPrefix;
    return S_OK;
}

STDMETHODIMP CAllocatorBase::Commit() {
    CLockGuard guard(&m_poolLock);
    if (m_bActive)
        return S_OK;
    m_bActive = TRUE;
    if (m_bDecommitPending) {
        // The samples are still there and the earlier Commit's reference is still held.
        m_bDecommitPending = FALSE;
        return S_OK;
    }
    HRESULT hr = CreateSamples();
    if (FAILED(hr)) {
        m_bActive = FALSE;
        return hr;
    }
    static_cast<IMemAllocator*>(this)->AddRef();
    return S_OK;
}

STDMETHODIMP CAllocatorBase::Decommit() {
    bool dropReference = false;
    {
        CLockGuard guard(&m_poolLock);
        if (!m_bActive && !m_bDecommitPending)
            return S_OK;
        m_bActive = FALSE;
        // With 4 samples made and 3 free, one is still out and the decommit stays pending. With 4
        // free, or none ever made, it completes here.
        if (m_nFreeCount < m_nSamplesMade) {
            m_bDecommitPending = TRUE;
        } else {
            m_bDecommitPending = FALSE;
            OnAllReturned();
            dropReference = true;
        }
        // Needed on both paths: woken callers loop in GetBuffer, see m_bActive FALSE and leave
        // with VFW_E_NOT_COMMITTED instead of sleeping on.
        WakeWaiters();
    }
    // This may be the last reference, and destroying the object destroys m_poolLock too, so the
    // guard must be gone by now.
    if (dropReference)
        static_cast<IMemAllocator*>(this)->Release();
    return S_OK;
}

STDMETHODIMP CAllocatorBase::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                       DWORD dwFlags) {
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = nullptr;
    const bool mayWait = (dwFlags & AM_GBF_NOWAIT) == 0;
    for (;;) {
        CPooledSample* pSample;
        {
            CLockGuard guard(&m_poolLock);
            if (!m_bActive)
                return VFW_E_NOT_COMMITTED;
            pSample = PopFree();
            // Only a caller that will wait is counted, so every wake-up has a sleeper to take it.
            if (pSample == nullptr && mayWait)
                ++m_nWaiters;
        }
        if (pSample != nullptr) {
            // The sample has left the list, so no other GetBuffer can hold it and a relaxed store
            // is enough. The caller starts with one reference.
            __atomic_store_n(&pSample->m_lRefCount, 1, __ATOMIC_RELAXED);
            *ppBuffer = pSample;
            return S_OK;
        }
        if (!mayWait)
            return VFW_E_TIMEOUT;
        // A sample returned between the unlock and this wait is not missed, because the semaphore
        // keeps the permit. Waking promises nothing: the loop checks the active flag and the list
        // afresh.
        WaitForSingleObject(m_hFreeSignal, INFINITE);
    }
}

STDMETHODIMP CAllocatorBase::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr)
        return E_POINTER;
    bool dropReference = false;
    IMemAllocatorNotifyCallbackTemp* pNotify;
    {
        CLockGuard guard(&m_poolLock);
        PushFree(static_cast<CPooledSample*>(pBuffer));
        if (m_nWaiters > 0)
            WakeWaiters();
        // Tested after the push, so the sample just returned is counted.
        if (m_bDecommitPending && m_nFreeCount == m_nSamplesMade) {
            OnAllReturned();
            m_bDecommitPending = FALSE;
            dropReference = true;
        }
        // Held across the call, so that a concurrent SetNotify cannot free it meanwhile.
        pNotify = m_pReleaseNotify;
        if (pNotify != nullptr)
            pNotify->AddRef();
    }
    if (pNotify != nullptr) {
        pNotify->NotifyRelease();
        pNotify->Release();
    }
    if (dropReference)
        static_cast<IMemAllocator*>(this)->Release();
    return S_OK;
}

STDMETHODIMP CAllocatorBase::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) {
    CLockGuard guard(&m_poolLock);
    // Taking the new reference first keeps the object alive when the same callback is set again.
    if (pNotify != nullptr)
        pNotify->AddRef();
    if (m_pReleaseNotify != nullptr)
        m_pReleaseNotify->Release();
    m_pReleaseNotify = pNotify;
    return S_OK;
}

STDMETHODIMP CAllocatorBase::GetFreeCount(LONG* plBuffersFree) {
    if (plBuffersFree == nullptr)
        return E_POINTER;
    // Samples wanted but not yet made count as free: with 6 wanted, 4 made and 1 on the list, the
    // answer is 6 - 4 + 1 = 3.
    CLockGuard guard(&m_poolLock);
    *plBuffersFree = m_nBuffersWanted - m_nSamplesMade + m_nFreeCount;
    return S_OK;
}
