#include "graph/filters/AudioRendererPin.h"

#include "graph/filters/AudioRenderer.h"

namespace platform::graph::filters {

AudioRendererPin::AudioRendererPin(AudioRenderer* renderer)
    : InputPin(renderer, u"Audio Input pin (rendered)"), m_renderer(renderer) {}

HRESULT AudioRendererPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return AudioRenderer::CheckFormat(mt, nullptr);
}

HRESULT AudioRendererPin::CompleteConnect(IPin* peer) {
    HRESULT hr = InputPin::CompleteConnect(peer);
    if (FAILED(hr))
        return hr;
    return m_renderer->ConnectOutput(ConnectionType());
}

HRESULT AudioRendererPin::BreakConnect() {
    m_renderer->DisconnectOutput();
    return InputPin::BreakConnect();
}

STDMETHODIMP AudioRendererPin::Receive(IMediaSample* pSample) {
    if (!pSample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_renderer->RenderSample(pSample);
}

STDMETHODIMP AudioRendererPin::EndOfStream() {
    HRESULT hr = InputPin::EndOfStream();
    if (hr != S_OK)
        return hr;
    return m_renderer->PlayOut();
}

STDMETHODIMP AudioRendererPin::BeginFlush() {
    HRESULT hr = InputPin::BeginFlush();
    m_renderer->AbortOutput();
    return hr;
}

STDMETHODIMP AudioRendererPin::EndFlush() {
    m_renderer->ResetOutput();
    return InputPin::EndFlush();
}

} // namespace platform::graph::filters
