#include "graph/filters/WaveParser.h"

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
const LONG kBytesPerRead = 64 * 1024;
const LONG kOutputBuffers = 4;

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                              {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kInputTypes},
    {const_cast<LPWSTR>(u"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 2, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_WaveParser, u"WAVE Parser", MERIT_NORMAL, 2, kPins};

platform::graph::BuiltinFilterRegistrar g_registrar(&kSetup, WaveParser::Create);

} // namespace

HRESULT WaveParser::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto parser = platform::ComPtr<IBaseFilter>::Adopt(new (platform::nothrow) WaveParser);
    if (!parser)
        return E_OUTOFMEMORY;
    return parser->QueryInterface(riid, ppv);
}

WaveParser::WaveParser()
    : BaseFilter(CLSID_WaveParser), m_input(this, u"Input", this), m_output(this, u"Output") {}

WaveParser::~WaveParser() = default;

BasePin* WaveParser::GetPin(int n) {
    if (n == 0)
        return &m_input;
    if (n == 1)
        return &m_output;
    return nullptr;
}

STDMETHODIMP WaveParser::Pause() {
    if (State() == State_Stopped) {
        platform::MutexLock lock(m_filterLock);
        m_framesSent = 0;
        m_partial.clear();
        m_downstreamFailed = false;
    }
    return BaseFilter::Pause();
}

HRESULT WaveParser::CheckStreamType(const AM_MEDIA_TYPE& mt) {
    return mt.subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
}

HRESULT WaveParser::CheckStream(PullPin* pin, IAsyncReader* reader, LONGLONG total) {
    WaveHeader header;
    HRESULT hr = header.Read(reader, total);
    if (FAILED(hr)) {
        SONAVEL_TRACE("graph", "WAVE parser refused the stream: 0x%08X", static_cast<unsigned>(hr));
        return hr;
    }
    MediaType type;
    hr = header.ToMediaType(&type);
    if (FAILED(hr))
        return hr;
    LONG block = header.format.Format.nBlockAlign;
    m_requestSize = block * std::max<LONG>(1, kBytesPerRead / block);
    hr = m_output.SetOfferedType(type, kOutputBuffers, m_requestSize + block);
    if (FAILED(hr))
        return hr;
    m_header = header;
    pin->SetPullRange(header.dataStart, header.dataStart + header.dataLength, m_requestSize);
    SONAVEL_TRACE("graph", "WAVE: %u Hz, %u bits, %u channel(s), %lld data bytes at %lld",
                  static_cast<unsigned>(header.format.Format.nSamplesPerSec),
                  header.format.Format.wBitsPerSample, header.format.Format.nChannels,
                  static_cast<long long>(header.dataLength),
                  static_cast<long long>(header.dataStart));
    return S_OK;
}

void WaveParser::StreamDisconnected() {
    m_output.ClearOfferedType();
}

HRESULT WaveParser::Deliver(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    BYTE* bytes = nullptr;
    if (FAILED(sample->GetTime(&start, &stop)) || FAILED(sample->GetPointer(&bytes)))
        return E_UNEXPECTED;
    const LONGLONG dataEnd = m_header.dataStart + m_header.dataLength;
    LONGLONG position = start / kUnitsPerByte;
    LONGLONG first = std::max(position, m_header.dataStart);
    LONGLONG last = std::min(position + sample->GetActualDataLength(), dataEnd);
    if (last <= first)
        return last >= dataEnd ? S_FALSE : S_OK;

    platform::ComPtr<IMediaSample> out;
    HRESULT hr = m_output.GetDeliveryBuffer(out.Put());
    if (FAILED(hr))
        return hr;
    BYTE* target = nullptr;
    out->GetPointer(&target);
    const LONG block = m_header.format.Format.nBlockAlign;
    size_t length = m_partial.size() + static_cast<size_t>(last - first);
    size_t whole = length - length % block;
    if (length > static_cast<size_t>(out->GetSize()))
        return VFW_E_BUFFER_OVERFLOW;
    if (!m_partial.empty())
        std::memcpy(target, m_partial.data(), m_partial.size());
    std::memcpy(target + m_partial.size(), bytes + (first - position), static_cast<size_t>(last - first));
    std::vector<BYTE> rest(target + whole, target + length);
    m_partial.swap(rest);

    const LONGLONG frames = static_cast<LONGLONG>(whole / block);
    const LONGLONG rate = m_header.format.Format.nSamplesPerSec;
    REFERENCE_TIME outStart = m_framesSent * kUnitsPerByte / rate;
    REFERENCE_TIME outStop = (m_framesSent + frames) * kUnitsPerByte / rate;
    out->SetTime(&outStart, &outStop);
    out->SetActualDataLength(static_cast<LONG>(whole));
    out->SetSyncPoint(TRUE);
    out->SetDiscontinuity(m_framesSent == 0);
    m_framesSent += frames;
    hr = whole > 0 ? m_output.Deliver(out.Get()) : S_OK;
    out.Reset();
    if (FAILED(hr))
        m_downstreamFailed = true;
    return hr;
}

void WaveParser::EndOfPull(HRESULT hr) {
    if (m_downstreamFailed)
        return;
    if (FAILED(hr)) {
        SONAVEL_TRACE("graph", "WAVE parser stream failed: 0x%08X", static_cast<unsigned>(hr));
        NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    m_output.DeliverEndOfStream();
}

} // namespace platform::graph::filters
