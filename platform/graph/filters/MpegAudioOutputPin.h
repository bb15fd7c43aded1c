// MpegAudioOutputPin: the "Output" pin of the MPEG audio decoder. It offers and takes one type,
// the decoded stream's: MEDIATYPE_Audio / MEDIASUBTYPE_PCM / FORMAT_WaveFormatEx with a plain
// WAVEFORMATEX of 16-bit samples at the stream's rate and channels; none before the decoder's
// input has found the stream. Buffers hold about 100 ms of sound each.
#pragma once

#include "graph/filters/OutputPin.h"
#include "graph/WaveFormat.h"

namespace platform::graph {

class MpegAudioOutputPin : public OutputPin {
public:
    static constexpr int kBuffers = 4;

    // `format` is the filter's, read under the filter lock; nChannels 0 means no stream yet.
    MpegAudioOutputPin(BaseFilter* filter, const WAVEFORMATEX* format);

protected:
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, MediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) override;

private:
    const WAVEFORMATEX* const m_format;
};

} // namespace platform::graph
