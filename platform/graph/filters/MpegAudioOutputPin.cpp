#include "graph/filters/MpegAudioOutputPin.h"

#include "graph/VfwErrors.h"

#include <algorithm>
#include <cstring>

namespace platform::graph {

MpegAudioOutputPin::MpegAudioOutputPin(BaseFilter* filter, const WAVEFORMATEX* format)
    : OutputPin(filter, u"Output"), m_format(format) {}

HRESULT MpegAudioOutputPin::GetMediaType(int position, MediaType* mt) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0 || m_format->nChannels == 0)
        return VFW_S_NO_MORE_ITEMS;
    MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    type.lSampleSize = m_format->nBlockAlign;
    if (!type.SetFormat(m_format, sizeof(WAVEFORMATEX)))
        return E_OUTOFMEMORY;
    *mt = std::move(type);
    return S_OK;
}

HRESULT MpegAudioOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (m_format->nChannels == 0)
        return VFW_E_NOT_CONNECTED;
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM ||
        mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* offered = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    if (offered->wFormatTag != WAVE_FORMAT_PCM || offered->nChannels != m_format->nChannels ||
        offered->nSamplesPerSec != m_format->nSamplesPerSec ||
        offered->wBitsPerSample != m_format->wBitsPerSample ||
        offered->nBlockAlign != m_format->nBlockAlign)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT MpegAudioOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) {
    LONG align = std::max<LONG>(1, m_format->nBlockAlign);
    LONG tenth = (LONG)(m_format->nSamplesPerSec / 10) * align;
    ALLOCATOR_PROPERTIES wanted = *request;
    wanted.cBuffers = std::max<LONG>(request->cBuffers, kBuffers);
    wanted.cbBuffer = std::max<LONG>(request->cbBuffer, std::max<LONG>(tenth, 4096));
    wanted.cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual = {0, 0, 0, 0};
    HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < 1 || actual.cbBuffer < align)
        return E_FAIL;
    return S_OK;
}

} // namespace platform::graph
