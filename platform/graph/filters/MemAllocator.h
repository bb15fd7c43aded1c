// MemAllocator: the platform's IMemAllocator, a fixed pool of samples in ordinary heap
// memory. Properties are set while decommitted; Commit makes the buffers, GetBuffer hands a
// free sample out (waiting for one unless AM_GBF_NOWAIT), and Decommit refuses further
// GetBuffer calls, wakes the waiting ones and frees the memory once every sample is back.
//
// Every method may be called from any thread. A sample that is out holds a reference on the
// allocator, so the pool lives until its last sample comes home.
#pragma once

#include "graph/SampleInterfaces.h"
#include "win32/ThreadSafety.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <vector>

namespace platform::graph::filters {

class MediaSample;

class MemAllocator final : public IMemAllocatorCallbackTemp {
public:
    // A new allocator holds one reference, the creator's.
    MemAllocator();
    // Creates one and hands it out as IMemAllocator (one reference); E_OUTOFMEMORY.
    static HRESULT Create(IMemAllocator** ppAllocator);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // cbAlign must be a power of two (VFW_E_BADALIGN); at least one buffer of at least one
    // byte, the size rounded up to the alignment. VFW_E_ALREADY_COMMITTED while committed,
    // VFW_E_BUFFERS_OUTSTANDING while samples are out.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // VFW_E_SIZENOTSET before SetProperties; E_OUTOFMEMORY.
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    // VFW_E_NOT_COMMITTED when decommitted (also for a caller woken by Decommit);
    // VFW_E_TIMEOUT with AM_GBF_NOWAIT and no sample free. Times, when given, are set.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    // Called by a sample whose count reached 0.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;
    // The callback is told on the releasing thread each time a sample comes home (counted).
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
    STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

private:
    ~MemAllocator();
    void FreeBuffersLocked() REQUIRES(m_lock);

    std::atomic<ULONG> m_refs{1};

    platform::Mutex m_lock;
    std::condition_variable m_sampleFreed;
    // guarded by m_lock
    ALLOCATOR_PROPERTIES m_props GUARDED_BY(m_lock) = {0, 0, 0, 0};
    bool m_committed GUARDED_BY(m_lock) = false;
    std::vector<MediaSample*> m_samples GUARDED_BY(m_lock); // owned, every sample made
    std::vector<MediaSample*> m_free GUARDED_BY(m_lock);
    std::vector<std::unique_ptr<BYTE[]>> m_memory GUARDED_BY(m_lock);
    IMemAllocatorNotifyCallbackTemp* m_notify GUARDED_BY(m_lock) = nullptr; // counted
};

} // namespace platform::graph::filters
