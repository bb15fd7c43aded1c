// WaveParser: the WAVE parser filter (CLSID_WaveParser). Its pull input ("Input") takes
// MEDIATYPE_Stream / MEDIASUBTYPE_WAVE from a source offering IAsyncReader and refuses at
// connection time what WaveHeader cannot read; its output ("Output") then offers the PCM or
// IEEE float type of the agreement in WaveFormat.h and pushes the data chunk in whole blocks,
// timed from the stream's start, followed by EndOfStream. A failure of the stream is reported
// to the graph as EC_ERRORABORT (and EndOfStream still follows, so what was sent plays out);
// a failure of the downstream filter's Receive ends the pull quietly, that filter reports it.
//
// It registers itself with the filter mapper (MERIT_NORMAL, the input's and output's types).
// The pull pin's thread runs Deliver and EndOfPull; it never takes the filter lock.
#pragma once

#include "graph/filters/BaseFilter.h"
#include "graph/filters/PullPin.h"
#include "graph/filters/SingleTypeOutputPin.h"
#include "graph/filters/WaveHeader.h"

#include <vector>

// {5E4D6A31-2C8B-4F0E-9B7A-63D1C0A4E812}
SONAVEL_DEFINE_GUID(CLSID_WaveParser, 0x5E4D6A31, 0x2C8B, 0x4F0E, 0x9B, 0x7A, 0x63, 0xD1, 0xC0,
                    0xA4, 0xE8, 0x12);

namespace platform::graph::filters {

class WaveParser final : public BaseFilter, private PullClient {
public:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    int GetPinCount() override { return 2; }
    BasePin* GetPin(int n) override;

    STDMETHODIMP Pause() override;

private:
    WaveParser();
    ~WaveParser() override;

    HRESULT CheckStreamType(const AM_MEDIA_TYPE& mt) override;
    HRESULT CheckStream(PullPin* pin, IAsyncReader* reader, LONGLONG total) override;
    HRESULT Deliver(IMediaSample* sample) override;
    void EndOfPull(HRESULT hr) override;
    void StreamDisconnected() override;

    PullPin m_input;
    SingleTypeOutputPin m_output;
    // set while connecting (filter lock), fixed while the filter runs
    WaveHeader m_header;
    LONG m_requestSize = 0;
    // the pull thread's, reset by Pause from Stopped
    LONGLONG m_framesSent = 0;
    std::vector<BYTE> m_partial; // bytes of a block not yet whole
    bool m_downstreamFailed = false;
};

} // namespace platform::graph::filters
