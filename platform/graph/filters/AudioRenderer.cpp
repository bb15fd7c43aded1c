#include "graph/filters/AudioRenderer.h"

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

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT},
};
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(u"Audio Input pin (rendered)"), TRUE, FALSE, FALSE, FALSE, &GUID_NULL,
     nullptr, 2, kPinTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_AudioRender, u"Audio Renderer", MERIT_PREFERRED, 1,
                                   kPins};
const platform::graph::BuiltinFilterRegistrar g_registrar(&kSetup, &AudioRenderer::Create);

bool IsFloat(audioout::SampleCoding coding) {
    return coding == audioout::SampleCoding::Float32 || coding == audioout::SampleCoding::Float64;
}

} // namespace

HRESULT AudioRenderer::Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* clock = new (platform::nothrow) AudioRendererClock;
    if (!clock)
        return E_OUTOFMEMORY;
    // The renderer takes over the clock's reference; without a renderer it is released here.
    auto clockHeld = platform::ComPtr<IReferenceClock>::Adopt(clock);
    auto renderer =
        platform::ComPtr<IBaseFilter>::Adopt(new (platform::nothrow) AudioRenderer(clock));
    if (!renderer)
        return E_OUTOFMEMORY;
    static_cast<void>(clockHeld.Detach());
    return renderer->QueryInterface(riid, ppv);
}

AudioRenderer::AudioRenderer(AudioRendererClock* clock)
    : BaseFilter(CLSID_AudioRender), m_pin(this), m_clock(clock) {}

AudioRenderer::~AudioRenderer() {
    {
        MutexLock lock(m_outputLock);
        CloseOutputLocked();
    }
    m_clock->Release();
}

HRESULT AudioRenderer::QueryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_IReferenceClock)
        return m_clock->QueryInterface(riid, ppv);
    return BaseFilter::QueryOtherInterface(riid, ppv);
}

HRESULT AudioRenderer::CheckFormat(const AM_MEDIA_TYPE& mt, audioout::AudioFormat* format) {
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    bool pcm = mt.subtype == MEDIASUBTYPE_PCM;
    if (!pcm && mt.subtype != MEDIASUBTYPE_IEEE_FLOAT)
        return VFW_E_TYPE_NOT_ACCEPTED;
    audioout::AudioFormat read;
    if (FAILED(audioout::AudioFormat::FromWave(mt.pbFormat, mt.cbFormat, &read)) ||
        IsFloat(read.coding) == pcm)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (format)
        *format = std::move(read);
    return S_OK;
}

HRESULT AudioRenderer::OpenOutputLocked() {
    CloseOutputLocked();
    HRESULT hr = audioout::OpenAudioOutput(m_format, &m_output);
    if (FAILED(hr)) {
        SONAVEL_TRACE("audioout", "renderer: no output for %u Hz, %u bits, %u channels (0x%08x)",
                      (unsigned)m_format.rate, (unsigned)m_format.bitsPerSample,
                      (unsigned)m_format.channels, (unsigned)hr);
        return hr;
    }
    m_failure = S_OK;
    m_clock->Attach(m_output.get(), m_format.rate);
    return S_OK;
}

void AudioRenderer::CloseOutputLocked() {
    if (!m_output)
        return;
    m_clock->Detach();
    m_output.reset();
}

HRESULT AudioRenderer::ConnectOutput(const AM_MEDIA_TYPE& mt) {
    MutexLock lock(m_outputLock);
    HRESULT hr = CheckFormat(mt, &m_format);
    if (FAILED(hr))
        return hr;
    return OpenOutputLocked();
}

void AudioRenderer::DisconnectOutput() {
    MutexLock lock(m_outputLock);
    CloseOutputLocked();
}

STDMETHODIMP AudioRenderer::Pause() {
    {
        MutexLock lock(m_outputLock);
        if (State() == State_Stopped && m_pin.IsConnected() && !m_output) {
            HRESULT hr = OpenOutputLocked();
            if (FAILED(hr))
                return hr;
        }
        if (m_output)
            m_output->Pause();
    }
    return BaseFilter::Pause();
}

STDMETHODIMP AudioRenderer::Run(REFERENCE_TIME tStart) {
    HRESULT hr = BaseFilter::Run(tStart);
    if (FAILED(hr))
        return hr;
    MutexLock lock(m_outputLock);
    if (m_output)
        m_output->Resume();
    return hr;
}

STDMETHODIMP AudioRenderer::Stop() {
    AbortOutput();
    HRESULT hr = BaseFilter::Stop();
    MutexLock stream(m_streamLock);
    MutexLock lock(m_outputLock);
    CloseOutputLocked();
    m_partial.clear();
    return hr;
}

void AudioRenderer::AbortOutput() {
    MutexLock lock(m_outputLock);
    if (m_output)
        m_output->Abort();
}

void AudioRenderer::ResetOutput() {
    MutexLock stream(m_streamLock);
    MutexLock lock(m_outputLock);
    m_partial.clear();
    if (m_output)
        m_output->Reset();
}

HRESULT AudioRenderer::StreamingOutput(audioout::AudioOutput** output, WORD* blockAlign) {
    MutexLock lock(m_outputLock);
    *output = m_output.get();
    *blockAlign = m_format.blockAlign;
    if (!m_output)
        return VFW_E_WRONG_STATE;
    return m_failure;
}

void AudioRenderer::Fail(HRESULT failure) {
    {
        MutexLock lock(m_outputLock);
        if (FAILED(m_failure))
            return;
        m_failure = failure;
    }
    SONAVEL_TRACE("audioout", "renderer: the output failed (0x%08x)", (unsigned)failure);
    NotifyEvent(EC_ERRORABORT, failure, 0);
}

HRESULT AudioRenderer::RenderSample(IMediaSample* sample) {
    if (sample->IsPreroll() == S_OK)
        return S_OK;
    HRESULT hr;
    {
        MutexLock stream(m_streamLock);
        audioout::AudioOutput* output = nullptr;
        WORD block = 1;
        hr = StreamingOutput(&output, &block);
        if (hr != S_OK)
            return hr;
        AM_MEDIA_TYPE* changed = nullptr;
        if (sample->GetMediaType(&changed) == S_OK && changed) {
            // A format that changes in the middle of the stream is not played.
            audioout::AudioFormat format;
            bool same = false;
            if (SUCCEEDED(CheckFormat(*changed, &format))) {
                MutexLock lock(m_outputLock);
                same = format.waveFormat == m_format.waveFormat;
            }
            DeleteMediaType(changed);
            if (!same)
                hr = VFW_E_TYPE_NOT_ACCEPTED;
        }
        BYTE* data = nullptr;
        LONG length = sample->GetActualDataLength();
        if (hr == S_OK && (FAILED(sample->GetPointer(&data)) || length < 0))
            hr = E_POINTER;
        if (hr == S_OK && !m_partial.empty()) {
            // Complete the frame the last sample began.
            size_t take = std::min<size_t>(block - m_partial.size(), (size_t)length);
            m_partial.insert(m_partial.end(), data, data + take);
            data += take;
            length -= (LONG)take;
            if (m_partial.size() == block) {
                hr = output->Write(m_partial.data(), block);
                m_partial.clear();
            }
        }
        if (hr == S_OK) {
            ULONG whole = (ULONG)length / block * block;
            if (whole)
                hr = output->Write(data, whole);
            if (hr == S_OK)
                m_partial.assign(data + whole, data + length);
        }
    }
    if (FAILED(hr))
        Fail(hr);
    return hr;
}

HRESULT AudioRenderer::PlayOut() {
    HRESULT hr;
    {
        MutexLock stream(m_streamLock);
        audioout::AudioOutput* output = nullptr;
        WORD block = 1;
        hr = StreamingOutput(&output, &block);
        if (!output)
            return hr;
        if (FAILED(hr))
            return S_OK; // EC_ERRORABORT went already; the graph completes the playback
        m_partial.clear();
        hr = output->Drain();
    }
    if (FAILED(hr)) {
        Fail(hr);
        return S_OK;
    }
    if (hr == S_OK && State() != State_Stopped && !m_pin.Flushing()) {
        SONAVEL_TRACE("audioout", "renderer: played out");
        NotifyEvent(EC_COMPLETE, S_OK, (LONG_PTR) static_cast<IBaseFilter*>(this));
    }
    return S_OK;
}

} // namespace platform::graph::filters
