// AudioRendererPin: the audio renderer's one input pin. It takes MEDIATYPE_Audio PCM or IEEE
// float with a WAVEFORMATEX (or WAVEFORMATEXTENSIBLE) block, and hands each streaming call to
// its filter, which owns the output.
#pragma once

#include "graph/filters/InputPin.h"

namespace platform::graph::filters {

class AudioRenderer;

class AudioRendererPin final : public InputPin {
public:
    explicit AudioRendererPin(AudioRenderer* renderer);

    // Renders the sample (blocking while the filter is paused and while the output is full);
    // CheckStreaming's answer when the pin takes no samples now; S_FALSE once a flush or stop
    // has begun; the output's failure (after EC_ERRORABORT went to the graph).
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Plays out what was rendered (blocking until it has been heard), then EC_COMPLETE.
    STDMETHODIMP EndOfStream() override;
    // BeginFlush lets a blocked Receive or EndOfStream go at once; EndFlush drops what the
    // output still held and takes samples again.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Between BeginFlush and EndFlush.
    bool Flushing() const { return IsFlushing(); }

protected:
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    // Opens the output for the connection's format: a connection to an output that cannot
    // open fails with the output's failure.
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

private:
    AudioRenderer* const m_renderer; // the filter this pin is a member of
};

} // namespace platform::graph::filters
