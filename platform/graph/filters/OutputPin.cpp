#include "graph/filters/OutputPin.h"

#include "graph/VfwErrors.h"
#include "graph/filters/MemAllocator.h"

namespace platform::graph::filters {

OutputPin::OutputPin(BaseFilter* filter, LPCWSTR name) : BasePin(filter, name, PINDIR_OUTPUT) {}

OutputPin::~OutputPin() {
    BreakConnect();
}

STDMETHODIMP OutputPin::BeginFlush() {
    return E_UNEXPECTED;
}

STDMETHODIMP OutputPin::EndFlush() {
    return E_UNEXPECTED;
}

HRESULT OutputPin::CompleteConnect(IPin* peer) {
    IMemInputPin* input = nullptr;
    if (FAILED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input))) ||
        input == nullptr)
        return VFW_E_NO_TRANSPORT;
    HRESULT hr = DecideAllocator(input);
    if (FAILED(hr)) {
        input->Release();
        return hr;
    }
    m_input = input;
    return S_OK;
}

HRESULT OutputPin::DecideAllocator(IMemInputPin* input) {
    ALLOCATOR_PROPERTIES request = {0, 0, 0, 0};
    input->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0)
        request.cbAlign = 1;

    IMemAllocator* allocator = nullptr;
    HRESULT hr = input->GetAllocator(&allocator);
    if (SUCCEEDED(hr) && allocator != nullptr) {
        ALLOCATOR_PROPERTIES props = request;
        hr = DecideBufferSize(allocator, &props);
        if (SUCCEEDED(hr))
            hr = input->NotifyAllocator(allocator, FALSE);
        if (SUCCEEDED(hr)) {
            m_allocator = allocator;
            return S_OK;
        }
        allocator->Release();
        allocator = nullptr;
    }
    hr = MemAllocator::Create(&allocator);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES props = request;
    hr = DecideBufferSize(allocator, &props);
    if (SUCCEEDED(hr))
        hr = input->NotifyAllocator(allocator, FALSE);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    m_allocator = allocator;
    return S_OK;
}

HRESULT OutputPin::BreakConnect() {
    if (m_allocator != nullptr) {
        m_allocator->Decommit();
        m_allocator->Release();
    }
    m_allocator = nullptr;
    if (m_input != nullptr)
        m_input->Release();
    m_input = nullptr;
    return S_OK;
}

HRESULT OutputPin::Active() {
    if (m_allocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_allocator->Commit();
}

HRESULT OutputPin::Inactive() {
    if (m_allocator != nullptr)
        m_allocator->Decommit();
    return S_OK;
}

HRESULT OutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStart,
                                     REFERENCE_TIME* pStop, DWORD dwFlags) {
    if (ppSample == nullptr)
        return E_POINTER;
    *ppSample = nullptr;
    if (m_allocator == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_allocator->GetBuffer(ppSample, pStart, pStop, dwFlags);
}

HRESULT OutputPin::Deliver(IMediaSample* pSample) {
    if (m_input == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_input->Receive(pSample);
}

HRESULT OutputPin::DeliverEndOfStream() {
    IPin* peer = Peer();
    return peer != nullptr ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverBeginFlush() {
    IPin* peer = Peer();
    return peer != nullptr ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverEndFlush() {
    IPin* peer = Peer();
    return peer != nullptr ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    IPin* peer = Peer();
    return peer != nullptr ? peer->NewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}

} // namespace platform::graph::filters
