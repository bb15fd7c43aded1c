// CReaderOutputPin: the one output pin of a reader filter, "Output". It offers and accepts the
// filter's one media type and serves the filter's stream through IAsyncReader, turning media
// samples (whose times are byte positions times 10,000,000) into reads of the filter's worker,
// and negotiates the allocator for them. A connection succeeds only when the receiving pin asks
// this pin for IAsyncReader after it was vetted and before the connection is finished: a pull
// connection.
//
// The pin is a member of its filter and counted on it. IAsyncReader methods may be called from
// any thread; the pin adds no lock to them and relies on the worker's.
#pragma once

#include "graph/SampleInterfaces.h"
#include "memsource/ForwardingInterface.h"
#include "memsource/PinBase.h"
#include "memsource/ReadWorker.h"

#include <atomic>

class CStreamReaderFilter;

class CReaderOutputPin : public CForwardingInterface<IAsyncReader, CReaderOutputPin>,
                         public CPinBase {
public:
    // Neither the filter nor the worker is owned; pStateLock is the filter's.
    CReaderOutputPin(CStreamReaderFilter* pFilter, CReadWorker* pWorker, CLock* pStateLock);
    ~CReaderOutputPin() override;

    // IAsyncReader (noting that it was asked for), then IPin, IQualityControl, IUnknown.
    HRESULT InnerQueryInterface(REFIID riid, void** ppv) override;
    // Under the state lock: the offered major type, and its subtype unless that is GUID_NULL.
    HRESULT AcceptType(const CMediaTypeRecord* pType) override;
    HRESULT VetPeer(IPin* pPeer) override;
    HRESULT ReleaseConnection() override;
    // VFW_E_NO_TRANSPORT unless the peer asked for IAsyncReader since it was vetted.
    HRESULT FinishConnection(IPin* pPeer) override;
    // Exactly one type, the filter's, at position 0.
    HRESULT ProposeType(int position, CMediaTypeRecord* pType) override;

    // IPin: connecting goes through the filter's ConnectOutputPin.
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    // IPin and IAsyncReader alike: flush the worker. Always S_OK.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // IAsyncReader
    // Gives the preferred allocator when it accepts an aligned layout, else an own page
    // allocator; *pProps->cbAlign is set to the stream's alignment when it is 0 or misaligned.
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    // Queues a read into the sample of the bytes its times name, cut at the end of the stream
    // (the sample's stop time is then moved there). VFW_E_BUFFER_OVERFLOW when the read does
    // not fit the sample's buffer. The sample is not counted while queued.
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    // The next finished sample (also on failure, with its actual length set only on success);
    // null on a time-out or when a settled flush has nothing left.
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    // Reads the sample's bytes at once and sets its actual length to what was read.
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;

    IAsyncReader* AsAsyncReader() { return this; }

private:
    // The position, length and buffer a sample's times and pointer name; its failure, or
    // VFW_E_BUFFER_OVERFLOW for a read larger than its buffer.
    HRESULT SampleToRead(IMediaSample* pSample, LONGLONG* pllPosition, LONG* plLength,
                         BYTE** ppBuffer);
    HRESULT CreateOwnAllocator(IMemAllocator** ppAllocator);
    LONG Alignment();

    CStreamReaderFilter* const m_pReaderFilter;
    CReadWorker* const m_pWorker;
    // Someone asked for IAsyncReader since the peer was last vetted. Asked on any thread.
    std::atomic<BOOL> m_bReaderQueried;
};
