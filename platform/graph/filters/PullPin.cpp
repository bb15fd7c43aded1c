#include "graph/filters/PullPin.h"

#include "graph/VfwErrors.h"
#include "graph/filters/MemAllocator.h"
#include "win32/Trace.h"

#include <algorithm>

namespace platform::graph::filters {

namespace {

const LONGLONG kUnitsPerByte = 10000000;

} // namespace

PullPin::PullPin(BaseFilter* filter, LPCWSTR name, PullClient* client)
    : BasePin(filter, name, PINDIR_INPUT), m_client(client) {}

PullPin::~PullPin() {
    JoinThread();
    if (m_allocator != nullptr)
        m_allocator->Release();
    if (m_reader != nullptr)
        m_reader->Release();
}

void PullPin::SetPullRange(LONGLONG start, LONGLONG stop, LONG requestSize) {
    m_start = std::max<LONGLONG>(0, std::min(start, m_total));
    m_stop = std::max(m_start, std::min(stop, m_total));
    m_requestSize = requestSize > 0 ? requestSize : kDefaultRequestSize;
}

STDMETHODIMP PullPin::BeginFlush() {
    return S_OK;
}

STDMETHODIMP PullPin::EndFlush() {
    return S_OK;
}

HRESULT PullPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Stream)
        return S_FALSE;
    return m_client->CheckStreamType(mt);
}

HRESULT PullPin::CompleteConnect(IPin* peer) {
    IAsyncReader* reader = nullptr;
    if (FAILED(peer->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) ||
        reader == nullptr)
        return VFW_E_NO_TRANSPORT;
    LONGLONG total = 0, available = 0;
    HRESULT hr = reader->Length(&total, &available);
    if (FAILED(hr) || total < 0) {
        reader->Release();
        return FAILED(hr) ? hr : VFW_E_INVALID_FILE_FORMAT;
    }
    m_reader = reader;
    m_total = total;
    m_start = 0;
    m_stop = total;
    m_requestSize = kDefaultRequestSize;
    hr = m_client->CheckStream(this, reader, total);
    if (SUCCEEDED(hr)) {
        IMemAllocator* own = nullptr;
        hr = MemAllocator::Create(&own);
        if (SUCCEEDED(hr)) {
            ALLOCATOR_PROPERTIES props = {kRequestsInFlight, m_requestSize, 1, 0};
            IMemAllocator* actual = nullptr;
            hr = reader->RequestAllocator(own, &props, &actual);
            own->Release();
            if (SUCCEEDED(hr))
                m_allocator = actual;
        }
    }
    if (FAILED(hr)) {
        SONAVEL_TRACE("graph", "pull input refused a stream of %lld bytes: 0x%08X",
                      static_cast<long long>(total), static_cast<unsigned>(hr));
        m_reader->Release();
        m_reader = nullptr;
        m_total = 0;
        return hr;
    }
    return S_OK;
}

HRESULT PullPin::BreakConnect() {
    if (m_allocator != nullptr)
        m_allocator->Release();
    m_allocator = nullptr;
    if (m_reader != nullptr) {
        m_reader->Release();
        m_client->StreamDisconnected();
    }
    m_reader = nullptr;
    m_total = m_start = m_stop = 0;
    return S_OK;
}

HRESULT PullPin::Active() {
    if (m_reader == nullptr || m_allocator == nullptr)
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_allocator->Commit();
    if (FAILED(hr))
        return hr;
    m_stopping = false;
    m_outstanding = 0;
    hr = StartThread();
    if (FAILED(hr))
        m_allocator->Decommit();
    return hr;
}

HRESULT PullPin::Inactive() {
    m_stopping = true;
    if (ThreadStarted()) {
        m_reader->BeginFlush();
        m_allocator->Decommit();
        JoinThread();
        m_reader->EndFlush();
    }
    if (m_allocator != nullptr)
        m_allocator->Decommit();
    return S_OK;
}

void PullPin::ThreadMain() {
    ALLOCATOR_PROPERTIES props = {0, 0, 0, 0};
    m_allocator->GetProperties(&props);
    const LONG align = std::max<LONG>(1, props.cbAlign);
    const int inFlight = std::max(1, std::min<int>(kRequestsInFlight, props.cBuffers));
    LONG size = std::min(m_requestSize, props.cbBuffer);
    size = std::max(align, size - size % align);

    LONGLONG next = m_start - m_start % align;
    HRESULT result = S_OK;
    bool synchronous = false;
    while (!m_stopping) {
        while (m_outstanding < inFlight && next < m_stop && !m_stopping) {
            IMediaSample* sample = nullptr;
            HRESULT hr = m_allocator->GetBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                result = hr;
                goto done;
            }
            LONGLONG length = std::min<LONGLONG>(size, m_stop - next);
            length = (length + align - 1) / align * align;
            REFERENCE_TIME start = next * kUnitsPerByte, stop = (next + length) * kUnitsPerByte;
            sample->SetTime(&start, &stop);
            hr = m_reader->Request(sample, 0);
            if (hr == E_NOTIMPL) {
                sample->Release();
                synchronous = true;
                break;
            }
            if (FAILED(hr)) {
                sample->Release();
                result = hr;
                goto done;
            }
            ++m_outstanding;
            next += length;
        }
        if (synchronous && m_outstanding == 0) {
            result = PullSynchronously(next);
            goto done;
        }
        if (m_outstanding == 0)
            goto done; // the whole range was delivered
        {
            IMediaSample* sample = nullptr;
            DWORD_PTR user = 0;
            HRESULT hr = m_reader->WaitForNext(INFINITE, &sample, &user);
            if (sample == nullptr) {
                // Nothing handed back though requests are out: a flush settled (we are
                // stopping) or a reader that broke its contract.
                if (m_stopping)
                    break;
                result = FAILED(hr) ? hr : E_UNEXPECTED;
                goto done;
            }
            --m_outstanding;
            if (m_stopping) {
                sample->Release();
                break;
            }
            if (SUCCEEDED(hr))
                hr = m_client->Deliver(sample);
            sample->Release();
            if (hr != S_OK) {
                result = SUCCEEDED(hr) ? S_OK : hr;
                goto done;
            }
        }
    }
done:
    CollectOutstanding();
    if (m_stopping)
        return;
    if (FAILED(result))
        SONAVEL_TRACE("graph", "pull ended by a failure: 0x%08X", static_cast<unsigned>(result));
    m_client->EndOfPull(result);
}

HRESULT PullPin::PullSynchronously(LONGLONG next) {
    while (next < m_stop && !m_stopping) {
        IMediaSample* sample = nullptr;
        HRESULT hr = m_allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        LONGLONG length = std::min<LONGLONG>(std::min(m_requestSize, sample->GetSize()), m_stop - next);
        REFERENCE_TIME start = next * kUnitsPerByte, stop = (next + length) * kUnitsPerByte;
        sample->SetTime(&start, &stop);
        hr = m_reader->SyncReadAligned(sample);
        if (SUCCEEDED(hr) && sample->GetActualDataLength() > 0 && !m_stopping) {
            HRESULT delivered = m_client->Deliver(sample);
            if (delivered != S_OK)
                hr = SUCCEEDED(delivered) ? S_FALSE : delivered;
        }
        sample->Release();
        if (hr != S_OK)
            return SUCCEEDED(hr) ? S_OK : hr;
        next += length;
    }
    return S_OK;
}

void PullPin::CollectOutstanding() {
    while (m_outstanding > 0) {
        IMediaSample* sample = nullptr;
        DWORD_PTR user = 0;
        m_reader->WaitForNext(INFINITE, &sample, &user);
        if (sample == nullptr)
            break; // nothing left to hand back: a settled flush
        sample->Release();
        --m_outstanding;
    }
    m_outstanding = 0;
}

} // namespace platform::graph::filters
