#include "graph/filters/MpegAudioDecoder.h"

#include "com/Alloc.h"
#include "com/ComPtr.h"
#include "graph/EventCodes.h"
#include "graph/FilterMapper.h"
#include "graph/VfwErrors.h"
#include "win32/Trace.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::graph::filters {
namespace {

const LONGLONG kUnitsPerByte = 10000000;
const LONGLONG kUnitsPerSecond = 10000000;
const LONG kOutputBuffers = 4;

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kInputTypes},
    {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1,
     kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_MpegAudioDecoder, u"MPEG Audio Decoder", MERIT_NORMAL, 2,
                                   kPins};

platform::graph::BuiltinFilterRegistrar g_registrar(&kSetup, &MpegAudioDecoder::Create);

} // namespace

MpegAudioDecoder::MpegAudioDecoder()
    : BaseFilter(CLSID_MpegAudioDecoder), m_input(this, u"Input", this), m_output(this, u"Output") {
}

MpegAudioDecoder::~MpegAudioDecoder() {
    ReleasePending();
}

HRESULT MpegAudioDecoder::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto filter =
        platform::ComPtr<IBaseFilter>::Adopt(new (platform::nothrow) MpegAudioDecoder());
    if (!filter)
        return E_OUTOFMEMORY;
    return filter->QueryInterface(riid, ppv);
}

BasePin* MpegAudioDecoder::GetPin(int n) {
    if (n == 0)
        return &m_input;
    if (n == 1)
        return &m_output;
    return nullptr;
}

STDMETHODIMP MpegAudioDecoder::Pause() {
    bool committedEarly = false;
    {
        platform::MutexLock lock(m_filterLock);
        if (State() == State_Stopped && m_input.IsConnected()) {
            ReleasePending();
            m_decoder.Close();
            HRESULT hr = m_decoder.Open(m_start.header.rate, m_start.header.Channels(), nullptr,
                                        m_start.frames == 1);
            if (FAILED(hr))
                return hr;
            m_pendingBytes = 0;
            m_framesOut = 0;
            m_ended = false;
            m_downstreamFailed = false;
            m_stopping = false;
            // The pull pin starts pulling as soon as it is active, before the base activates
            // the output pin: its allocator must be committed first.
            if (m_output.IsConnected()) {
                hr = m_output.Active();
                if (FAILED(hr))
                    return hr;
                committedEarly = true;
            }
        }
    }
    HRESULT hr = BaseFilter::Pause();
    if (FAILED(hr) && committedEarly) {
        platform::MutexLock lock(m_filterLock);
        m_output.Inactive();
    }
    return hr;
}

STDMETHODIMP MpegAudioDecoder::Stop() {
    m_stopping = true;
    bool flush = State() != State_Stopped && m_output.IsConnected();
    if (flush)
        m_output.DeliverBeginFlush();
    HRESULT hr = BaseFilter::Stop();
    if (flush)
        m_output.DeliverEndFlush();
    ReleasePending();
    return hr;
}

HRESULT MpegAudioDecoder::CheckStreamType(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Stream)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (mt.subtype != MEDIASUBTYPE_MPEG1Audio && mt.subtype != GUID_NULL)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT MpegAudioDecoder::CheckStream(PullPin* pin, IAsyncReader* reader, LONGLONG total) {
    if (total < 0)
        return VFW_E_INVALID_FILE_FORMAT;
    auto read = [&](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
        if (offset >= (uint64_t)total)
            return 0;
        LONG n = (LONG)std::min<uint64_t>({count, (uint64_t)total - offset, 0x7FFFFFFF});
        std::memset(buffer, 0, n);
        HRESULT hr = reader->SyncRead((LONGLONG)offset, n, buffer);
        return FAILED(hr) ? 0 : (size_t)n;
    };
    mpeg::MpegStreamStart start;
    HRESULT hr = mpeg::MpegProbe::Find(read, (uint64_t)total, &start);
    if (FAILED(hr)) {
        SONAVEL_TRACE("graph", "mpeg: no MPEG audio stream in %lld bytes", (long long)total);
        return hr;
    }
    m_start = start;
    m_streamOffset = (LONGLONG)start.offset;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (WORD)start.header.Channels();
    format.nSamplesPerSec = start.header.rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = (WORD)(format.nChannels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    type.lSampleSize = format.nBlockAlign;
    if (!type.SetFormat(&format, sizeof format))
        return E_OUTOFMEMORY;
    LONG tenth = std::max<LONG>(4096, (LONG)(format.nSamplesPerSec / 10) * format.nBlockAlign);
    hr = m_output.SetOfferedType(type, kOutputBuffers, tenth);
    if (FAILED(hr))
        return hr;
    m_format = format;
    pin->SetPullRange(m_streamOffset, total);
    return S_OK;
}

void MpegAudioDecoder::StreamDisconnected() {
    m_output.ClearOfferedType();
    m_format = WAVEFORMATEX{};
    m_start = mpeg::MpegStreamStart{};
    m_streamOffset = 0;
}

HRESULT MpegAudioDecoder::Deliver(IMediaSample* sample) {
    if (m_ended)
        return S_FALSE;
    REFERENCE_TIME start = 0, stop = 0;
    BYTE* data = nullptr;
    if (FAILED(sample->GetTime(&start, &stop)) || FAILED(sample->GetPointer(&data)))
        return E_UNEXPECTED;
    LONGLONG offset = start / kUnitsPerByte;
    LONG length = sample->GetActualDataLength();
    if (offset < m_streamOffset) {
        LONG skip = (LONG)std::min<LONGLONG>(length, m_streamOffset - offset);
        data += skip;
        length -= skip;
    }
    HRESULT hr = m_decoder.Feed(data, (size_t)std::max<LONG>(0, length));
    if (FAILED(hr)) {
        Abort(hr);
        return S_FALSE;
    }
    return DecodeAvailable();
}

void MpegAudioDecoder::EndOfPull(HRESULT hr) {
    if (m_ended)
        return;
    if (FAILED(hr)) {
        // Downstream reports its own failures; only the source's are news to the graph.
        if (m_downstreamFailed)
            EndStream();
        else
            Abort(hr);
        return;
    }
    m_decoder.EndOfInput();
    DecodeAvailable();
    EndStream();
}

HRESULT MpegAudioDecoder::DecodeAvailable() {
    const LONG align = m_format.nBlockAlign;
    for (;;) {
        if (m_pending == nullptr) {
            HRESULT hr = m_output.GetDeliveryBuffer(&m_pending);
            if (FAILED(hr)) {
                m_pending = nullptr;
                m_downstreamFailed = true;
                return hr;
            }
            m_pendingBytes = 0;
        }
        BYTE* out = nullptr;
        m_pending->GetPointer(&out);
        LONG size = m_pending->GetSize();
        size_t written = 0;
        HRESULT decoded =
            m_decoder.Read(out + m_pendingBytes, (size_t)(size - m_pendingBytes), &written);
        m_pendingBytes += (LONG)written;
        if (m_pendingBytes + align > size) {
            HRESULT hr = SendPending();
            if (FAILED(hr))
                return hr;
        }
        if (FAILED(decoded)) {
            Abort(decoded);
            return S_FALSE;
        }
        if (decoded == S_FALSE)
            return S_OK;
    }
}

HRESULT MpegAudioDecoder::SendPending() {
    if (m_pending == nullptr || m_pendingBytes == 0)
        return S_OK;
    const LONG align = m_format.nBlockAlign;
    const LONGLONG rate = m_format.nSamplesPerSec;
    LONGLONG frames = m_pendingBytes / align;
    REFERENCE_TIME start = m_framesOut * kUnitsPerSecond / rate;
    REFERENCE_TIME stop = (m_framesOut + frames) * kUnitsPerSecond / rate;
    m_pending->SetTime(&start, &stop);
    m_pending->SetActualDataLength(m_pendingBytes);
    m_pending->SetSyncPoint(TRUE);
    m_pending->SetDiscontinuity(m_framesOut == 0);
    auto sample = platform::ComPtr<IMediaSample>::Adopt(m_pending);
    m_pending = nullptr;
    m_pendingBytes = 0;
    m_framesOut += frames;
    HRESULT hr = m_output.Deliver(sample.Get());
    sample.Reset();
    if (FAILED(hr))
        m_downstreamFailed = true;
    return hr;
}

void MpegAudioDecoder::Abort(HRESULT hr) {
    if (m_stopping)
        return;
    SONAVEL_TRACE("graph", "mpeg: stream aborted by 0x%08X after %lld sample frames", (unsigned)hr,
                  (long long)m_framesOut);
    NotifyEvent(EC_ERRORABORT, hr, 0);
    EndStream();
}

void MpegAudioDecoder::EndStream() {
    if (m_ended)
        return;
    m_ended = true;
    if (m_stopping)
        return;
    SendPending();
    ReleasePending();
    SONAVEL_TRACE("graph", "mpeg: end of stream after %lld sample frames", (long long)m_framesOut);
    m_output.DeliverEndOfStream();
}

void MpegAudioDecoder::ReleasePending() {
    if (m_pending != nullptr) {
        m_pending->Release();
        m_pending = nullptr;
    }
    m_pendingBytes = 0;
}

} // namespace platform::graph::filters
