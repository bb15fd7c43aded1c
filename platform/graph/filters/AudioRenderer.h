// AudioRenderer (CLSID_AudioRender): the platform's audio renderer. It plays what its input
// pin receives through the output SONAVEL_WAVEOUT names (platform/graph/audioout), and it is
// the graph's reference clock (IReferenceClock, through QueryInterface; see
// AudioRendererClock). Registered with the filter mapper as a built-in filter, merit
// MERIT_PREFERRED, its pin rendered and taking MEDIATYPE_Audio with MEDIASUBTYPE_PCM or
// MEDIASUBTYPE_IEEE_FLOAT.
//
// A playback: the connection opens an output for the stream's format (and so checks that it
// opens); Pause from Stopped opens a new one if a Stop closed the last (a file output writes
// its file anew), held paused; Run plays; EndOfStream plays out what was rendered and sends
// EC_COMPLETE; Stop lets go of any blocked streaming call and closes the output (a file
// output then gets its header sizes right). Pause holds the output and its position, Run
// goes on from there. A write the output fails is sent as EC_ERRORABORT with the failure
// (the graph follows it with EC_COMPLETE); the renderer takes no more samples of that
// playback.
//
// Threads and locks: state changes come from the graph's control thread under the filter
// lock; Receive and EndOfStream come from the upstream filter's streaming thread and hold
// m_streamLock while they use the output (through a blocking write or drain); BeginFlush and
// EndFlush come from the upstream's control thread. m_outputLock guards which output is
// open and is held only briefly, never around a blocking call; lock order: the filter lock,
// m_streamLock, m_outputLock. Events go to the graph with neither lock held.
#pragma once

#include "graph/audioout/AudioOutput.h"
#include "graph/filters/AudioRendererClock.h"
#include "graph/filters/AudioRendererPin.h"
#include "graph/filters/BaseFilter.h"

#include <memory>
#include <vector>

SONAVEL_DEFINE_GUID(CLSID_AudioRender, 0xE30629D1, 0x27E5, 0x11CE, 0x87, 0x5D, 0x00, 0x60, 0x8C,
                    0xB7, 0x80, 0x66);

namespace platform::graph::filters {

class AudioRenderer final : public BaseFilter {
public:
    // The class factory's creation: no aggregation (CLASS_E_NOAGGREGATION).
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    // Takes over the caller's reference on clock (not null).
    explicit AudioRenderer(AudioRendererClock* clock);
    ~AudioRenderer() override;

    // Stop first lets go of a streaming call blocked in the output, then stops the pin, waits
    // for the streaming call to leave and closes the output.
    STDMETHODIMP Stop() override;
    // From Stopped, opens the output when none is open (its failure is returned); holds it.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    // S_OK when the renderer takes `mt` (MEDIATYPE_Audio; MEDIASUBTYPE_PCM with integer
    // samples or MEDIASUBTYPE_IEEE_FLOAT with float samples; FORMAT_WaveFormatEx with a block
    // audioout::AudioFormat reads), filling *format when it is given; VFW_E_TYPE_NOT_ACCEPTED
    // otherwise.
    static HRESULT CheckFormat(const AM_MEDIA_TYPE& mt, audioout::AudioFormat* format);

    // The pin's calls (see AudioRendererPin). ConnectOutput and DisconnectOutput come with the
    // filter lock held, while stopped.
    HRESULT ConnectOutput(const AM_MEDIA_TYPE& mt);
    void DisconnectOutput();
    HRESULT RenderSample(IMediaSample* sample);
    HRESULT PlayOut();
    void AbortOutput();
    void ResetOutput();

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    // Opens the output for m_format (closing any open one) and gives it to the clock.
    HRESULT OpenOutputLocked() REQUIRES(m_outputLock);
    void CloseOutputLocked() REQUIRES(m_outputLock);
    // The output a streaming call uses (stable while it holds m_streamLock) and its frame
    // size; null when none is open; the playback's failure when it has failed.
    HRESULT StreamingOutput(audioout::AudioOutput** output, WORD* blockAlign) REQUIRES(m_streamLock)
        EXCLUDES(m_outputLock);
    // Records the first failure of the playback and tells the graph.
    void Fail(HRESULT failure) EXCLUDES(m_streamLock, m_outputLock);

    AudioRendererPin m_pin;
    AudioRendererClock* const m_clock; // one reference

    Mutex m_streamLock;
    // held by streaming calls
    std::vector<BYTE> m_partial GUARDED_BY(m_streamLock); // the start of a frame not yet whole

    Mutex m_outputLock;
    // changed with both m_streamLock and m_outputLock held, or while no streaming call can run
    std::unique_ptr<audioout::AudioOutput> m_output GUARDED_BY(m_outputLock);
    audioout::AudioFormat m_format GUARDED_BY(m_outputLock);
    HRESULT m_failure GUARDED_BY(m_outputLock) = S_OK; // the playback's first failure
};

} // namespace platform::graph::filters
