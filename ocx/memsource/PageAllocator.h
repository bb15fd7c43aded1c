// CPageAllocator: the allocator the output pin makes when the downstream pin offers none. All
// buffers of one layout lie in a single block of committed virtual memory, each behind its
// prefix and each stride a multiple of the alignment. Memory and samples outlive a decommit
// and are reused by the next Commit unless SetProperties changed the layout in between.
#pragma once

#include "memsource/AllocatorBase.h"

class CPageAllocator : public CAllocatorBase {
public:
    // The failure of the semaphore's creation is stored through phr (E_OUTOFMEMORY).
    CPageAllocator(IUnknown* pOuter, HRESULT* phr);
    // Decommits and frees the samples and the block.
    ~CPageAllocator() override;

    void OnAllReturned() override;
    HRESULT CreateSamples() override;

    // Accepts a layout while decommitted with no sample out. The buffer size is raised so that
    // prefix plus buffer is a multiple of the alignment, which must divide the allocation
    // granularity. *pActual stays all zero on every failure.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;

private:
    // Deletes the free samples and frees the block; with the pool lock held.
    void DiscardSamples() REQUIRES(m_poolLock);

    // guarded by m_poolLock
    BYTE* m_pbBlock GUARDED_BY(m_poolLock);
};
