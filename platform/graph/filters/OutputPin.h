// OutputPin: a push output pin. Its connection agrees on an allocator with the input pin
// (IMemInputPin): the input's requirements, then the input's allocator sized by
// DecideBufferSize, or, when that fails, a MemAllocator of the pin's own; NotifyAllocator
// tells the input which one. Active commits it and Inactive decommits it, which makes a
// GetDeliveryBuffer waiting on it return.
//
// The Deliver… calls are made by the owning filter's streaming thread (Deliver,
// DeliverEndOfStream) or control thread (DeliverBeginFlush/EndFlush) while the pin is
// connected; they take no lock.
#pragma once

#include "graph/filters/BasePin.h"

namespace platform::graph::filters {

class OutputPin : public BasePin {
public:
    OutputPin(BaseFilter* filter, LPCWSTR name);
    ~OutputPin() override;

    // An output pin is not flushed from downstream: E_UNEXPECTED.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    // A free sample of the agreed allocator (waits for one): VFW_E_NOT_CONNECTED, or the
    // allocator's VFW_E_NOT_COMMITTED once the pin is inactive.
    HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStart = nullptr,
                              REFERENCE_TIME* pStop = nullptr, DWORD dwFlags = 0);
    // The input pin's Receive, EndOfStream, BeginFlush, EndFlush, NewSegment (the caller keeps
    // its sample reference); VFW_E_NOT_CONNECTED.
    HRESULT Deliver(IMediaSample* pSample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    // Sets the allocator's properties for the connection's type: `request` holds the input's
    // requirements (zeroes when it has none); call pAlloc->SetProperties and check what it
    // gives. Filter lock held.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) = 0;

    // Asks the peer for IMemInputPin (VFW_E_NO_TRANSPORT) and agrees on the allocator.
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

    IMemAllocator* Allocator() const { return m_allocator; }

private:
    HRESULT DecideAllocator(IMemInputPin* input);

    // written under the filter lock while stopped, read by the streaming thread
    IMemInputPin* m_input = nullptr;     // counted
    IMemAllocator* m_allocator = nullptr; // counted
};

} // namespace platform::graph::filters
