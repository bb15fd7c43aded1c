#include "graph/filters/WaveDecoder.h"

#include "com/Alloc.h"
#include "com/ComPtr.h"
#include "graph/EventCodes.h"
#include "graph/FilterMapper.h"
#include "graph/VfwErrors.h"
#include "win32/Trace.h"

#include <algorithm>
#include <cstring>

namespace platform::graph::filters {
namespace {

const LONGLONG kUnitsPerByte = 10000000;
const LONGLONG kUnitsPerSecond = 10000000;
const LONG kBytesPerRead = 16 * 1024;
const LONG kOutputBuffers = 4;

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kInputTypes},
    {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1,
     kOutputTypes},
};
// Tried after the WAVE parser.
const AMOVIESETUP_FILTER kSetup = {&CLSID_WaveDecoder, u"WAVE Decoder", MERIT_NORMAL - 1, 2,
                                   kPins};

platform::graph::BuiltinFilterRegistrar g_registrar(&kSetup, WaveDecoder::Create);

} // namespace

HRESULT WaveDecoder::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto filter = platform::ComPtr<IBaseFilter>::Adopt(new (platform::nothrow) WaveDecoder);
    if (!filter)
        return E_OUTOFMEMORY;
    return filter->QueryInterface(riid, ppv);
}

WaveDecoder::WaveDecoder()
    : BaseFilter(CLSID_WaveDecoder), m_input(this, u"Input", this), m_output(this, u"Output") {}

WaveDecoder::~WaveDecoder() {
    ReleasePending();
}

BasePin* WaveDecoder::GetPin(int n) {
    if (n == 0)
        return &m_input;
    if (n == 1)
        return &m_output;
    return nullptr;
}

STDMETHODIMP WaveDecoder::Pause() {
    bool committedEarly = false;
    {
        platform::MutexLock lock(m_filterLock);
        if (State() == State_Stopped && m_input.IsConnected()) {
            ReleasePending();
            m_codec.Close();
            HRESULT hr = OpenCodec(m_input.Reader());
            if (FAILED(hr))
                return hr;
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

STDMETHODIMP WaveDecoder::Stop() {
    m_stopping = true;
    bool flush = State() != State_Stopped && m_output.IsConnected();
    if (flush)
        m_output.DeliverBeginFlush();
    HRESULT hr = BaseFilter::Stop();
    if (flush)
        m_output.DeliverEndFlush();
    ReleasePending();
    m_codec.Close();
    return hr;
}

HRESULT WaveDecoder::CheckStreamType(const AM_MEDIA_TYPE& mt) {
    return mt.subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
}

size_t WaveDecoder::ReadStream(IAsyncReader* reader, uint64_t offset, uint8_t* buffer,
                               size_t count) {
    size_t done = 0;
    const uint64_t windowStart = (uint64_t)m_windowStart;
    if (m_window != nullptr && offset >= windowStart &&
        offset < windowStart + (uint64_t)m_windowLength) {
        done = (size_t)std::min<uint64_t>(count, windowStart + m_windowLength - offset);
        std::memcpy(buffer, m_window + (offset - windowStart), done);
    }
    while (done < count && offset + done < (uint64_t)m_total) {
        LONG n = (LONG)std::min<uint64_t>({count - done, (uint64_t)m_total - (offset + done),
                                           0x7FFFFFFF});
        HRESULT hr = reader->SyncRead((LONGLONG)(offset + done), n, buffer + done);
        if (hr != S_OK)
            break;
        done += (size_t)n;
    }
    return done;
}

HRESULT WaveDecoder::OpenCodec(IAsyncReader* reader) {
    const LONGLONG blocks = m_header.dataLength / m_header.format.Format.nBlockAlign;
    return m_codec.Open(
        [this, reader](uint64_t offset, uint8_t* buffer, size_t count) {
            return ReadStream(reader, offset, buffer, count);
        },
        (uint64_t)m_total, m_header.format.Format.nChannels, m_header.format.Format.nSamplesPerSec,
        (uint64_t)blocks * m_header.samplesPerBlock);
}

HRESULT WaveDecoder::CheckStream(PullPin* pin, IAsyncReader* reader, LONGLONG total) {
    WaveHeader header;
    HRESULT hr = header.ReadCoded(reader, total);
    if (FAILED(hr)) {
        SONAVEL_TRACE("graph", "WAVE decoder refused the stream: 0x%08X", (unsigned)hr);
        return hr;
    }
    m_header = header;
    m_total = total;
    hr = OpenCodec(reader);
    m_codec.Close();
    if (FAILED(hr))
        return hr;

    const WAVEFORMATEX& coded = header.format.Format;
    WAVEFORMATEXTENSIBLE format = {};
    format.Format.nChannels = coded.nChannels;
    format.Format.nSamplesPerSec = coded.nSamplesPerSec;
    format.Format.wBitsPerSample = 16;
    format.Format.nBlockAlign = (WORD)(2 * coded.nChannels);
    if ((uint64_t)coded.nSamplesPerSec * format.Format.nBlockAlign > 0xFFFFFFFFu)
        return VFW_E_UNSUPPORTED_AUDIO;
    format.Format.nAvgBytesPerSec = coded.nSamplesPerSec * format.Format.nBlockAlign;
    if (coded.nChannels <= 2) {
        format.Format.wFormatTag = WAVE_FORMAT_PCM;
    } else {
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        format.Samples.wValidBitsPerSample = 16;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    type.lSampleSize = format.Format.nBlockAlign;
    if (!type.SetFormat(&format, sizeof(WAVEFORMATEX) + format.Format.cbSize))
        return E_OUTOFMEMORY;
    const LONG align = format.Format.nBlockAlign;
    LONG tenth = (LONG)std::min<uint64_t>(1 << 20, std::max<uint64_t>(
                                                       4096, coded.nSamplesPerSec / 10 * align));
    tenth -= tenth % align;
    hr = m_output.SetOfferedType(type, kOutputBuffers, std::max(tenth, align));
    if (FAILED(hr))
        return hr;
    m_format = format.Format;
    const LONG block = coded.nBlockAlign;
    pin->SetPullRange(header.dataStart, header.dataStart + header.dataLength,
                      block * std::max<LONG>(1, kBytesPerRead / block));
    SONAVEL_TRACE("graph", "WAVE: coded format 0x%04X, %u Hz, %u channel(s), %lld data bytes at %lld",
                  (unsigned)header.codedTag, (unsigned)coded.nSamplesPerSec, coded.nChannels,
                  (long long)header.dataLength, (long long)header.dataStart);
    return S_OK;
}

void WaveDecoder::StreamDisconnected() {
    m_codec.Close();
    m_output.ClearOfferedType();
    m_header = WaveHeader{};
    m_format = WAVEFORMATEX{};
    m_total = 0;
}

HRESULT WaveDecoder::Deliver(IMediaSample* sample) {
    if (m_ended)
        return S_FALSE;
    REFERENCE_TIME start = 0, stop = 0;
    BYTE* data = nullptr;
    if (FAILED(sample->GetTime(&start, &stop)) || FAILED(sample->GetPointer(&data)))
        return E_UNEXPECTED;
    m_window = data;
    m_windowStart = start / kUnitsPerByte;
    m_windowLength = sample->GetActualDataLength();
    const LONGLONG arrived =
        std::min(m_windowStart + m_windowLength, m_header.dataStart + m_header.dataLength) -
        m_header.dataStart;
    const uint64_t blocks = (uint64_t)std::max<LONGLONG>(0, arrived) /
                            m_header.format.Format.nBlockAlign;
    HRESULT hr = DecodeUpTo(blocks * m_header.samplesPerBlock);
    m_window = nullptr;
    m_windowLength = 0;
    if (m_ended)
        return S_FALSE;
    return hr;
}

void WaveDecoder::EndOfPull(HRESULT hr) {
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
    DecodeUpTo(m_codec.Frames());
    EndStream();
}

HRESULT WaveDecoder::DecodeUpTo(uint64_t frames) {
    const LONG align = m_format.nBlockAlign;
    frames = std::min(frames, m_codec.Frames());
    while (m_codec.Position() < frames) {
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
        const LONG room = (m_pending->GetSize() - m_pendingBytes) / align;
        const size_t wanted = (size_t)std::min<uint64_t>(room, frames - m_codec.Position());
        size_t decoded = 0;
        HRESULT result = m_codec.Read(out + m_pendingBytes, wanted, &decoded);
        m_pendingBytes += (LONG)(decoded * align);
        if (m_pendingBytes + align > m_pending->GetSize() || result != S_OK) {
            HRESULT hr = SendPending();
            if (FAILED(hr))
                return hr;
        }
        if (FAILED(result)) {
            Abort(result);
            return S_FALSE;
        }
        if (result == S_FALSE)
            break;
    }
    return S_OK;
}

HRESULT WaveDecoder::SendPending() {
    if (m_pending == nullptr || m_pendingBytes == 0)
        return S_OK;
    const LONG align = m_format.nBlockAlign;
    const LONGLONG rate = m_format.nSamplesPerSec;
    const LONGLONG frames = m_pendingBytes / align;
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

void WaveDecoder::Abort(HRESULT hr) {
    if (m_stopping)
        return;
    SONAVEL_TRACE("graph", "WAVE decoder: stream aborted by 0x%08X after %lld sample frames",
                  (unsigned)hr, (long long)m_framesOut);
    NotifyEvent(EC_ERRORABORT, hr, 0);
    EndStream();
}

void WaveDecoder::EndStream() {
    if (m_ended)
        return;
    m_ended = true;
    if (m_stopping)
        return;
    SendPending();
    ReleasePending();
    SONAVEL_TRACE("graph", "WAVE decoder: end of stream after %lld sample frames",
                  (long long)m_framesOut);
    m_output.DeliverEndOfStream();
}

void WaveDecoder::ReleasePending() {
    if (m_pending != nullptr) {
        m_pending->Release();
        m_pending = nullptr;
    }
    m_pendingBytes = 0;
}

} // namespace platform::graph::filters
