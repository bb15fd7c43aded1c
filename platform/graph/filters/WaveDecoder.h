// WaveDecoder: the decoder of coded WAVE files (CLSID_WaveDecoder, "WAVE Decoder"), a parser
// and decoder in one filter, registered with the mapper for MEDIATYPE_Stream /
// MEDIASUBTYPE_WAVE in and MEDIATYPE_Audio / MEDIASUBTYPE_PCM out, one merit below the WAVE
// parser, which takes the PCM and float files.
//
// Its "Input" pull pin takes a source's byte stream only when WaveHeader::ReadCoded finds
// µ-law, A-law, IMA ADPCM, Microsoft ADPCM or GSM 6.10 in it and libsndfile (wave::WaveCodec) reads
// the file as that format; anything else refuses the connection. Running, the pin's thread
// pulls the data chunk in whole blocks; as each arrives, the blocks it completes are decoded
// (libsndfile's reads of those bytes are served from the arrived sample, any other read
// through SyncRead) and pushed as 16-bit PCM (MEDIATYPE_Audio / MEDIASUBTYPE_PCM /
// FORMAT_WaveFormatEx: a plain WAVEFORMATEX for 1 or 2 channels, the extensible block
// otherwise) through the "Output" pin in samples of about 100 ms, timed from the stream's
// start, then EndOfStream. A block cut by the end of the data is not played. A decode
// failure, or a source that fails its reads, is reported to the graph as EC_ERRORABORT
// (param1 the failure) and the stream then ends with what was decoded; a refusal from
// downstream ends the push quietly (the renderer reports its own failures).
#pragma once

#include "graph/WaveFormat.h"
#include "graph/filters/BaseFilter.h"
#include "graph/filters/PullPin.h"
#include "graph/filters/SingleTypeOutputPin.h"
#include "graph/filters/WaveHeader.h"
#include "graph/wave/WaveCodec.h"

#include <atomic>

// {3B8E1F52-6C0D-4A97-B2E4-91D7A05C3F68}
SONAVEL_DEFINE_GUID(CLSID_WaveDecoder, 0x3B8E1F52, 0x6C0D, 0x4A97, 0xB2, 0xE4, 0x91, 0xD7, 0xA0,
                    0x5C, 0x3F, 0x68);

namespace platform::graph::filters {

class WaveDecoder final : public BaseFilter, private PullClient {
public:
    // The class's creation function for CoCreateInstance (no aggregation).
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    // Pause from Stopped opens the file anew for a decode from its first block (a failure is
    // returned and the filter stays stopped) and commits the output's allocator before the
    // pull starts; Stop flushes downstream, so a push blocked in the renderer returns, and then
    // stops the pins, joining the pull thread, and lets go of libsndfile.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    int GetPinCount() override { return 2; }
    BasePin* GetPin(int n) override;

private:
    WaveDecoder();
    ~WaveDecoder() override;

    // PullClient
    HRESULT CheckStreamType(const AM_MEDIA_TYPE& mt) override;
    HRESULT CheckStream(PullPin* pin, IAsyncReader* reader, LONGLONG total) override;
    HRESULT Deliver(IMediaSample* sample) override;
    void EndOfPull(HRESULT hr) override;
    void StreamDisconnected() override;

    // Opens m_codec over `reader`'s stream of m_total bytes.
    HRESULT OpenCodec(IAsyncReader* reader);
    // Serves libsndfile's reads: from the arrived sample where it holds them, else SyncRead.
    size_t ReadStream(IAsyncReader* reader, uint64_t offset, uint8_t* buffer, size_t count);
    // Decodes and pushes frames until `frames` have been decoded since the start (or the file
    // ends). S_OK; S_FALSE after a decode failure (the stream has then been ended); a
    // downstream failure.
    HRESULT DecodeUpTo(uint64_t frames);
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
    WaveHeader m_header;
    WAVEFORMATEX m_format = {}; // the PCM pushed
    LONGLONG m_total = 0;

    // The pull thread's while the filter runs; the control thread's while it is stopped.
    wave::WaveCodec m_codec;
    const BYTE* m_window = nullptr; // the arrived sample's bytes, during Deliver
    LONGLONG m_windowStart = 0;
    LONG m_windowLength = 0;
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
