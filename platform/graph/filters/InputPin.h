// InputPin: a push input pin (IPin with IMemInputPin). The upstream output pin asks it for an
// allocator (GetAllocator gives the pin's own MemAllocator unless the derived pin says
// otherwise), tells it the one agreed (NotifyAllocator), and then pushes samples through
// Receive on its streaming thread, followed by EndOfStream; BeginFlush/EndFlush come from the
// upstream's control thread.
//
// A derived pin implements Receive (and usually EndOfStream, BeginFlush, EndFlush, calling
// the base's first). Receive calls CheckStreaming first and returns what it returns when that
// is not S_OK. Streaming calls never take the filter lock.
#pragma once

#include "graph/filters/BasePin.h"

#include <atomic>

namespace platform::graph::filters {

class InputPin : public BasePin, public IMemInputPin {
public:
    InputPin(BaseFilter* filter, LPCWSTR name);
    ~InputPin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return BasePin::QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }

    // The allocator agreed on with NotifyAllocator, else the pin's own (made on first use).
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    // Keeps the allocator (counted) for the connection.
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Default E_NOTIMPL: no requirements.
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Receive in turn for each sample until one fails or gives a code other than S_OK.
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                 LONG* nSamplesProcessed) override;
    // S_OK: Receive may block (a renderer waits for the samples' due time).
    STDMETHODIMP ReceiveCanBlock() override;

    // Marks the end of the stream (CheckStreaming's answer when it is not S_OK).
    STDMETHODIMP EndOfStream() override;
    // Refuse samples until EndFlush, which also forgets the end of the stream.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Clears the flush and end-of-stream marks.
    HRESULT Active() override;
    // Decommits the agreed allocator, so an upstream GetBuffer waiting on it returns.
    HRESULT Inactive() override;

protected:
    // For the streaming thread: S_OK when a sample may be taken now; VFW_E_WRONG_STATE when
    // the filter is stopped, S_FALSE while flushing, VFW_E_SAMPLE_REJECTED_EOS after the end.
    HRESULT CheckStreaming();
    bool IsFlushing() const { return m_flushing.load(); }
    bool AtEndOfStream() const { return m_endOfStream.load(); }

    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;
    // Lets go of the allocator.
    HRESULT BreakConnect() override;

private:
    std::atomic<bool> m_flushing{false};
    std::atomic<bool> m_endOfStream{false};
    // guarded by the filter lock (NotifyAllocator comes under the upstream's connection)
    IMemAllocator* m_allocator = nullptr; // counted
    BOOL m_readOnly = FALSE;
};

} // namespace platform::graph::filters
