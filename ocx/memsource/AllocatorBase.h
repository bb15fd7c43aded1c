// CAllocatorBase: IMemAllocator and IMemAllocatorCallbackTemp over a pool of CPooledSample:
// the free list (most recently returned first), waiting for a free sample, commit, and the
// decommit that is deferred while samples are out. Each successful Commit that made the pool
// active holds one reference on the allocator until the decommit completes. A derived class
// sizes the pool (SetProperties) and makes the samples (CreateSamples).
//
// Every method may run concurrently with every other. The pool lock is released before a
// waiting GetBuffer blocks and before the release callback and the allocator's own Release.
#pragma once

#include "graph/SampleInterfaces.h"
#include "memsource/ComObjectBase.h"
#include "memsource/ForwardingInterface.h"
#include "memsource/Lock.h"

class CPooledSample;

class CAllocatorBase : public CComObjectBase,
                       public CForwardingInterface<IMemAllocatorCallbackTemp, CAllocatorBase> {
public:
    // bCreateSemaphore: make the semaphore GetBuffer waits on (E_OUTOFMEMORY through phr when
    // it cannot be made; the creator then deletes the object). bCallbacksAllowed: whether the
    // allocator answers IMemAllocatorCallbackTemp.
    CAllocatorBase(IUnknown* pOuter, HRESULT* phr, BOOL bCreateSemaphore, BOOL bCallbacksAllowed);

    // IMemAllocator, IMemAllocatorCallbackTemp (when allowed), then IUnknown.
    HRESULT InnerQueryInterface(REFIID riid, void** ppv) override;
    // Closes the semaphore and releases the release callback.
    ~CAllocatorBase() override;

    // Called with the pool lock held when a decommit completes.
    virtual void OnAllReturned() = 0;
    // Called by Commit with the pool lock held. The base part validates the layout:
    // VFW_E_SIZENOTSET when unusable, S_FALSE when unchanged since the samples were made.
    virtual HRESULT CreateSamples();

    // IMemAllocator (SetProperties is the derived class's)
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;
    // IMemAllocatorCallbackTemp
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
    STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

protected:
    // With the pool lock held.
    void PushFree(CPooledSample* pSample) REQUIRES(m_poolLock);
    CPooledSample* PopFree() REQUIRES(m_poolLock);
    // Wakes every counted waiter; with the pool lock held.
    void WakeWaiters() REQUIRES(m_poolLock);

    CLock m_poolLock;
    // guarded by m_poolLock
    CPooledSample* m_pFreeHead GUARDED_BY(m_poolLock);
    LONG m_nFreeCount GUARDED_BY(m_poolLock);
    HANDLE m_hFreeSignal;
    // guarded by m_poolLock
    LONG m_nWaiters GUARDED_BY(m_poolLock);
    LONG m_nBuffersWanted;
    LONG m_nSamplesMade;
    LONG m_cbSample;
    LONG m_cbAlign;
    LONG m_cbPrefix;
    BOOL m_bLayoutChanged;
    BOOL m_bActive;
    BOOL m_bDecommitPending;
    IMemAllocatorNotifyCallbackTemp* m_pReleaseNotify;
    const BOOL m_bCallbacksAllowed;
};
