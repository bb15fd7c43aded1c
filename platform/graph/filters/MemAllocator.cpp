#include "graph/filters/MemAllocator.h"

#include "com/Alloc.h"
#include "graph/VfwErrors.h"
#include "graph/filters/MediaSample.h"

namespace platform::graph::filters {

MemAllocator::MemAllocator() = default;

MemAllocator::~MemAllocator() {
    platform::MutexLock lock(m_lock);
    FreeBuffersLocked();
    if (m_notify != nullptr)
        m_notify->Release();
}

HRESULT MemAllocator::Create(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr)
        return E_POINTER;
    *ppAllocator = new (platform::nothrow) MemAllocator;
    return *ppAllocator != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP MemAllocator::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMemAllocator || riid == IID_IMemAllocatorCallbackTemp) {
        *ppv = static_cast<IMemAllocatorCallbackTemp*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MemAllocator::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) MemAllocator::Release() {
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP MemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                         ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == nullptr || pActual == nullptr)
        return E_POINTER;
    LONG align = pRequest->cbAlign;
    if (align <= 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    platform::MutexLock lock(m_lock);
    if (m_committed)
        return VFW_E_ALREADY_COMMITTED;
    if (m_free.size() != m_samples.size())
        return VFW_E_BUFFERS_OUTSTANDING;
    FreeBuffersLocked();
    LONG size = pRequest->cbBuffer > 0 ? pRequest->cbBuffer : 1;
    size = (size + align - 1) & ~(align - 1);
    m_props.cBuffers = pRequest->cBuffers > 0 ? pRequest->cBuffers : 1;
    m_props.cbBuffer = size;
    m_props.cbAlign = align;
    m_props.cbPrefix = pRequest->cbPrefix > 0 ? pRequest->cbPrefix : 0;
    *pActual = m_props;
    return S_OK;
}

STDMETHODIMP MemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    *pProps = m_props;
    return S_OK;
}

STDMETHODIMP MemAllocator::Commit() {
    platform::MutexLock lock(m_lock);
    if (m_props.cbBuffer == 0)
        return VFW_E_SIZENOTSET;
    if (m_committed)
        return S_OK;
    if (m_samples.empty()) {
        for (LONG n = 0; n < m_props.cBuffers; ++n) {
            size_t bytes = static_cast<size_t>(m_props.cbPrefix) + m_props.cbBuffer +
                           m_props.cbAlign - 1;
            std::unique_ptr<BYTE[]> memory(new (platform::nothrow) BYTE[bytes]);
            if (!memory) {
                FreeBuffersLocked();
                return E_OUTOFMEMORY;
            }
            auto address = reinterpret_cast<uintptr_t>(memory.get()) + m_props.cbPrefix;
            address = (address + m_props.cbAlign - 1) & ~static_cast<uintptr_t>(m_props.cbAlign - 1);
            auto* sample =
                new (platform::nothrow) MediaSample(this, reinterpret_cast<BYTE*>(address),
                                                    m_props.cbBuffer);
            if (sample == nullptr) {
                FreeBuffersLocked();
                return E_OUTOFMEMORY;
            }
            m_memory.push_back(std::move(memory));
            m_samples.push_back(sample);
            m_free.push_back(sample);
        }
    }
    m_committed = true;
    return S_OK;
}

STDMETHODIMP MemAllocator::Decommit() {
    platform::MutexLock lock(m_lock);
    m_committed = false;
    if (m_free.size() == m_samples.size())
        FreeBuffersLocked();
    m_sampleFreed.notify_all();
    return S_OK;
}

STDMETHODIMP MemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                     REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = nullptr;
    MediaSample* sample = nullptr;
    {
        platform::UniqueMutexLock lock(m_lock);
        for (;;) {
            if (!m_committed)
                return VFW_E_NOT_COMMITTED;
            if (!m_free.empty())
                break;
            if (dwFlags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            m_sampleFreed.wait(lock.native());
        }
        sample = m_free.back();
        m_free.pop_back();
        sample->ResetProperties();
        sample->AddRef();
    }
    AddRef(); // held for the sample while it is out
    if (pStartTime != nullptr)
        sample->SetTime(pStartTime, pEndTime);
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP MemAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr)
        return E_POINTER;
    IMemAllocatorNotifyCallbackTemp* notify = nullptr;
    {
        platform::MutexLock lock(m_lock);
        m_free.push_back(static_cast<MediaSample*>(pBuffer));
        if (!m_committed && m_free.size() == m_samples.size())
            FreeBuffersLocked();
        notify = m_notify;
        if (notify != nullptr)
            notify->AddRef();
        m_sampleFreed.notify_one();
    }
    if (notify != nullptr) {
        notify->NotifyRelease();
        notify->Release();
    }
    Release(); // the sample's hold
    return S_OK;
}

STDMETHODIMP MemAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) {
    if (pNotify != nullptr)
        pNotify->AddRef();
    platform::MutexLock lock(m_lock);
    if (m_notify != nullptr)
        m_notify->Release();
    m_notify = pNotify;
    return S_OK;
}

STDMETHODIMP MemAllocator::GetFreeCount(LONG* plBuffersFree) {
    if (plBuffersFree == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    *plBuffersFree = m_committed ? static_cast<LONG>(m_free.size()) : 0;
    return S_OK;
}

void MemAllocator::FreeBuffersLocked() {
    for (MediaSample* sample : m_samples)
        delete sample;
    m_samples.clear();
    m_free.clear();
    m_memory.clear();
}

} // namespace platform::graph::filters
