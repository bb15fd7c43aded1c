#include "graph/filters/InputPin.h"

#include "graph/VfwErrors.h"
#include "graph/filters/MemAllocator.h"

namespace platform::graph::filters {

InputPin::InputPin(BaseFilter* filter, LPCWSTR name) : BasePin(filter, name, PINDIR_INPUT) {}

InputPin::~InputPin() {
    if (m_allocator != nullptr)
        m_allocator->Release();
}

HRESULT InputPin::QueryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemInputPin) {
        *ppv = static_cast<IMemInputPin*>(this);
        AddRef();
        return S_OK;
    }
    return BasePin::QueryOtherInterface(riid, ppv);
}

STDMETHODIMP InputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_filter->FilterLock());
    if (m_allocator == nullptr) {
        HRESULT hr = MemAllocator::Create(&m_allocator);
        if (FAILED(hr)) {
            *ppAllocator = nullptr;
            return hr;
        }
    }
    *ppAllocator = m_allocator;
    m_allocator->AddRef();
    return S_OK;
}

STDMETHODIMP InputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_filter->FilterLock());
    pAllocator->AddRef();
    if (m_allocator != nullptr)
        m_allocator->Release();
    m_allocator = pAllocator;
    m_readOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP InputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr)
        return E_POINTER;
    return E_NOTIMPL;
}

STDMETHODIMP InputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                       LONG* nSamplesProcessed) {
    if (pSamples == nullptr || nSamplesProcessed == nullptr)
        return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    while (*nSamplesProcessed < nSamples) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK)
            break;
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP InputPin::ReceiveCanBlock() {
    return S_OK;
}

HRESULT InputPin::CheckStreaming() {
    if (m_filter->State() == State_Stopped)
        return VFW_E_WRONG_STATE;
    if (m_flushing)
        return S_FALSE;
    if (m_endOfStream)
        return VFW_E_SAMPLE_REJECTED_EOS;
    return S_OK;
}

STDMETHODIMP InputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr == S_OK)
        m_endOfStream = true;
    return hr;
}

STDMETHODIMP InputPin::BeginFlush() {
    m_flushing = true;
    return S_OK;
}

STDMETHODIMP InputPin::EndFlush() {
    m_endOfStream = false;
    m_flushing = false;
    return S_OK;
}

HRESULT InputPin::Active() {
    m_endOfStream = false;
    m_flushing = false;
    return S_OK;
}

HRESULT InputPin::Inactive() {
    if (m_allocator != nullptr)
        m_allocator->Decommit();
    return S_OK;
}

HRESULT InputPin::BreakConnect() {
    if (m_allocator != nullptr)
        m_allocator->Release();
    m_allocator = nullptr;
    m_readOnly = FALSE;
    return S_OK;
}

} // namespace platform::graph::filters
