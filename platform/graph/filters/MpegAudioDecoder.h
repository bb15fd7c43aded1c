// MpegAudioDecoder: the platform's MPEG audio parser and decoder in one filter
// (CLSID_MpegAudioDecoder, "MPEG Audio Decoder", registered with the mapper for
// MEDIATYPE_Stream / MEDIASUBTYPE_MPEG1Audio in and MEDIATYPE_Audio / MEDIASUBTYPE_PCM out).
//
// Its "Input" pull pin takes a source's byte stream only when mpeg::MpegProbe finds an MPEG audio
// stream in it (MPEG-1, 2 or 2.5, Layers I to III, free format too, past ID3v2 tags and junk);
// anything else refuses the connection. Running, the pin's thread feeds the pulled bytes to
// libmpg123 (mpeg::MpegDecoder, gapless) and pushes 16-bit PCM (MEDIATYPE_Audio / MEDIASUBTYPE_PCM
// / FORMAT_WaveFormatEx, a plain WAVEFORMATEX at the stream's rate and channels) through the
// "Output" pin in samples of about 100 ms, timed from the stream's start, then EndOfStream. A
// stream that cannot be decoded further, or a source that fails its reads, is reported to the graph
// as EC_ERRORABORT (param1 the failure) and the stream then ends with what was decoded; a refusal
// from downstream ends the push quietly (the renderer reports its own failures).
#pragma once

#include "graph/filters/BaseFilter.h"
#include "graph/WaveFormat.h"
#include "graph/filters/PullPin.h"
#include "graph/filters/SingleTypeOutputPin.h"
#include "graph/mpeg/MpegDecoder.h"
#include "graph/mpeg/MpegProbe.h"

#include <atomic>

SONAVEL_DEFINE_GUID(CLSID_MpegAudioDecoder, 0x6A1D3C70, 0x4E2B, 0x4F19, 0x9B, 0x3E, 0x27, 0x5C,
                    0x80, 0x14, 0xD2, 0x61);

namespace platform::graph::filters {

class MpegAudioDecoder : public BaseFilter, private PullClient {
public:
    // A new filter holds one reference, its creator's.
    MpegAudioDecoder();
    ~MpegAudioDecoder() override;

    // The class's creation function for CoCreateInstance (no aggregation).
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    // Pause from Stopped readies a new decode of the stream from its first frame (a libmpg123
    // setup failure is returned and the filter stays stopped) and commits the output's
    // allocator before the pull starts; Stop flushes downstream, so a push blocked in the
    // renderer returns, and then stops the pins, joining the pull thread.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    int GetPinCount() override { return 2; }
    BasePin* GetPin(int n) override;

private:
    // PullClient
    HRESULT CheckStreamType(const AM_MEDIA_TYPE& mt) override;
    HRESULT CheckStream(PullPin* pin, IAsyncReader* reader, LONGLONG total) override;
    HRESULT Deliver(IMediaSample* sample) override;
    void EndOfPull(HRESULT hr) override;
    void StreamDisconnected() override;

    // Decodes what the decoder can give into output samples, pushing each that fills. S_OK
    // when the decoder wants more input or has finished; S_FALSE after a decode failure (the
    // stream has then been ended); a downstream failure.
    HRESULT DecodeAvailable();
    // Pushes the pending sample if it holds anything.
    HRESULT SendPending();
    // Reports `hr` as EC_ERRORABORT (unless the filter is stopping) and ends the stream.
    void Abort(HRESULT hr);
    // Pushes what is pending and EndOfStream, once per run.
    void EndStream();
    void ReleasePending();

    PullPin m_input;
    SingleTypeOutputPin m_output;

    // Set by CheckStream under the filter lock; stable while the filter is not stopped.
    WAVEFORMATEX m_format = {};
    LONGLONG m_streamOffset = 0; // the first frame's byte offset
    mpeg::MpegStreamStart m_start;

    // The pull thread's while the filter runs; the control thread's while it is stopped.
    mpeg::MpegDecoder m_decoder;
    IMediaSample* m_pending = nullptr; // the output sample being filled (one reference)
    LONG m_pendingBytes = 0;
    LONGLONG m_framesOut = 0;        // sample frames pushed since the stream's start
    bool m_ended = false;            // EndOfStream was pushed in this run
    bool m_downstreamFailed = false; // the output pin's allocator or peer refused
    // Set by Stop before anything stops, cleared by Pause from Stopped: what the pull thread
    // meets then is the stop, not news for the graph.
    std::atomic<bool> m_stopping{false};
};

} // namespace platform::graph::filters
