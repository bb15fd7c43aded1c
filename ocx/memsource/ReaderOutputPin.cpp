/*
 * Serves a byte stream to a downstream pin by turning sample times into byte ranges and handing
 * the reads to the worker. Request and SyncReadAligned both go through SampleToRead, and
 * WaitForNext writes the byte count of a queued read back into its sample. The pull connection
 * rests on one flag: VetPeer clears it, a query for IAsyncReader sets it, and FinishConnection
 * refuses the connection if it is still clear. That flag is the only state the pin changes itself;
 * positions, queueing and flushing stay with the worker.
 */
#include "memsource/ReaderOutputPin.h"

#include "com/Alloc.h"
#include "graph/VfwErrors.h"
#include "memsource/LockGuard.h"
#include "memsource/PageAllocator.h"
#include "memsource/StreamReaderFilter.h"

namespace {
// Media times on the pull interface are byte counts in these units.
const LONGLONG kUnitsPerByte = 10000000;

const WCHAR kOutputPinName[] = {'O', 'u', 't', 'p', 'u', 't', 0};
} // namespace

CReaderOutputPin::CReaderOutputPin(CStreamReaderFilter* pFilter, CReadWorker* pWorker,
                                   CLock* pStateLock)
    : CPinBase(pFilter, pStateLock, kOutputPinName, PINDIR_OUTPUT), m_pReaderFilter(pFilter),
      m_pWorker(pWorker), m_bReaderQueried(FALSE) {}

CReaderOutputPin::~CReaderOutputPin() = default;

HRESULT CReaderOutputPin::InnerQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IAsyncReader) {
        // Noted for whoever asks, not just the connecting peer; FinishConnection sees only that a
        // query came after vetting.
        m_bReaderQueried = TRUE;
        return ReturnInterface(AsAsyncReader(), ppv);
    }
    return CPinBase::InnerQueryInterface(riid, ppv);
}

HRESULT CReaderOutputPin::AcceptType(const CMediaTypeRecord* pType) {
    CLockGuard guard(m_pStateLock);
    const CMediaTypeRecord& offered = m_pReaderFilter->OfferedType();
    if (pType->majortype != offered.majortype)
        return S_FALSE;
    // A null offered subtype acts as a wildcard, so the peer's subtype is not compared at all.
    if (offered.subtype == GUID_NULL)
        return S_OK;
    if (pType->subtype != offered.subtype)
        return S_FALSE;
    return S_OK;
}

HRESULT CReaderOutputPin::VetPeer(IPin* pPeer) {
    // Cleared before the base vets the peer, so that a query left over from an earlier attempt
    // cannot satisfy FinishConnection, while one made during vetting still counts.
    m_bReaderQueried = FALSE;
    return CPinBase::VetPeer(pPeer);
}

HRESULT CReaderOutputPin::ReleaseConnection() {
    m_bReaderQueried = FALSE;
    return S_OK;
}

HRESULT CReaderOutputPin::FinishConnection(IPin* pPeer) {
    if (!m_bReaderQueried)
        return VFW_E_NO_TRANSPORT;
    return CPinBase::FinishConnection(pPeer);
}

HRESULT CReaderOutputPin::ProposeType(int position, CMediaTypeRecord* pType) {
    if (position < 0)
        return E_INVALIDARG;
    // The end of the list is reported before the pointer is checked, so an enumeration past
    // position 0 ends normally even with a null record.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (pType == nullptr)
        return E_POINTER;
    if (m_pReaderFilter == nullptr)
        return E_UNEXPECTED;
    return pType->Assign(m_pReaderFilter->OfferedType());
}

STDMETHODIMP CReaderOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    return m_pReaderFilter->ConnectOutputPin(pReceivePin, pmt);
}

STDMETHODIMP CReaderOutputPin::BeginFlush() {
    return m_pWorker->BeginFlush();
}

STDMETHODIMP CReaderOutputPin::EndFlush() {
    return m_pWorker->EndFlush();
}

LONG CReaderOutputPin::Alignment() {
    // Stays 1 if the query stores nothing, and with 1 every value counts as aligned.
    LONG alignment = 1;
    m_pWorker->QueryAlignment(&alignment);
    return alignment;
}

STDMETHODIMP CReaderOutputPin::RequestAllocator(IMemAllocator* pPreferred,
                                                ALLOCATOR_PROPERTIES* pProps,
                                                IMemAllocator** ppActual) {
    if (pPreferred == nullptr || pProps == nullptr || ppActual == nullptr)
        return E_POINTER;
    *ppActual = nullptr;
    const LONG alignment = Alignment();
    // The mask works only for a power of two: with 512, 1024 & 511 is 0 (aligned) and 700 & 511 is
    // 188 (not aligned).
    auto isAligned = [alignment](LONG value) { return (value & (alignment - 1)) == 0; };
    if (pProps->cbAlign == 0 || !isAligned(pProps->cbAlign))
        pProps->cbAlign = alignment;

    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pPreferred->SetProperties(pProps, &actual);
    // An allocator may succeed with a layout other than the one asked for, so the alignment it
    // actually reports decides.
    if (SUCCEEDED(hr) && isAligned(actual.cbAlign)) {
        // The caller receives a reference of its own, besides the one it already holds on its
        // preferred allocator.
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }

    IMemAllocator* pOwn = nullptr;
    hr = CreateOwnAllocator(&pOwn);
    if (FAILED(hr))
        return hr;
    // Cleared because the preferred allocator may have filled it in before being turned down.
    actual = ALLOCATOR_PROPERTIES{};
    hr = pOwn->SetProperties(pProps, &actual);
    // The reference made by CreateOwnAllocator passes to the caller here, so no AddRef is needed;
    // the failure path below releases it instead.
    if (SUCCEEDED(hr) && isAligned(actual.cbAlign)) {
        *ppActual = pOwn;
        return S_OK;
    }
    pOwn->Release();
    return FAILED(hr) ? hr : VFW_E_BADALIGN;
}

HRESULT CReaderOutputPin::CreateOwnAllocator(IMemAllocator** ppAllocator) {
    HRESULT hr = S_OK;
    // The constructor reports failure through hr, so a non-null pointer alone does not mean a
    // usable allocator. Until QueryInterface succeeds no reference has been given out, which is
    // why the failure paths delete the object directly.
    CPageAllocator* pAllocator = new (platform::nothrow) CPageAllocator(nullptr, &hr);
    if (pAllocator == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pAllocator;
        return hr;
    }
    if (FAILED(pAllocator->InnerUnknown()->QueryInterface(IID_IMemAllocator,
                                                          reinterpret_cast<void**>(ppAllocator)))) {
        delete pAllocator;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CReaderOutputPin::SampleToRead(IMediaSample* pSample, LONGLONG* pllPosition, LONG* plLength,
                                       BYTE** ppBuffer) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    HRESULT hr = pSample->GetTime(&start, &stop);
    if (FAILED(hr))
        return hr;
    // Times from 5,120,000,000 to 10,240,000,000 give position 512 and length 512.
    LONGLONG position = start / kUnitsPerByte;
    LONG length = static_cast<LONG>((stop - start) / kUnitsPerByte);

    LONGLONG total = 0;
    LONGLONG available = 0;
    m_pWorker->Length(&total, &available);
    // The end is rounded up to the alignment before cutting, so the last read keeps an aligned
    // length. With 1000 bytes, alignment 512 and a read of 1024 at 512, the end becomes 1024, the
    // length 512 and the stop time 10,240,000,000. A read of 512 at 512 passes 1000 but not 1024,
    // and is left as it is.
    if (position + length > total) {
        const LONGLONG alignment = Alignment();
        total = (total + alignment - 1) & ~(alignment - 1);
        if (position + length > total) {
            // A sample starting beyond the end reads nothing there and fails as such.
            length = position < total ? static_cast<LONG>(total - position) : 0;
            stop = total * kUnitsPerByte;
            pSample->SetTime(&start, &stop);
        }
    }

    BYTE* pBuffer = nullptr;
    hr = pSample->GetPointer(&pBuffer);
    if (FAILED(hr))
        return hr;
    // Checked after the cut, so a sample whose times run past the end needs room only for the
    // shortened read.
    if (length > pSample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    *pllPosition = position;
    *plLength = length;
    *ppBuffer = pBuffer;
    return S_OK;
}

STDMETHODIMP CReaderOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    if (pSample == nullptr)
        return E_POINTER;
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* pBuffer = nullptr;
    HRESULT hr = SampleToRead(pSample, &position, &length, &pBuffer);
    if (FAILED(hr))
        return hr;
    // TRUE makes the worker refuse a misaligned read, so the sample's times and buffer must both
    // respect the alignment.
    return m_pWorker->Request(position, length, TRUE, pBuffer, pSample, dwUser);
}

STDMETHODIMP CReaderOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample,
                                           DWORD_PTR* pdwUser) {
    if (ppSample == nullptr)
        return E_POINTER;
    IMediaSample* pSample = nullptr;
    LONG bytes = 0;
    HRESULT hr = m_pWorker->WaitForNext(dwTimeout, &pSample, pdwUser, &bytes);
    // A time-out leaves the local pointer null, and *ppSample is written on every path below, so
    // the caller never sees a stale sample.
    if (SUCCEEDED(hr) && pSample != nullptr)
        pSample->SetActualDataLength(bytes);
    *ppSample = pSample;
    return hr;
}

STDMETHODIMP CReaderOutputPin::SyncReadAligned(IMediaSample* pSample) {
    if (pSample == nullptr)
        return E_POINTER;
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* pBuffer = nullptr;
    HRESULT hr = SampleToRead(pSample, &position, &length, &pBuffer);
    if (FAILED(hr))
        return hr;
    LONG bytes = 0;
    hr = m_pWorker->SyncReadAligned(position, length, pBuffer, &bytes, pSample);
    // Set after a failed read too, unlike in WaitForNext.
    pSample->SetActualDataLength(bytes);
    return hr;
}

STDMETHODIMP CReaderOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    return m_pWorker->SyncRead(llPosition, lLength, pBuffer);
}

STDMETHODIMP CReaderOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    return m_pWorker->Length(pTotal, pAvailable);
}
