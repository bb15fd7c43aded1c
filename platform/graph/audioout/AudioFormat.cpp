#include "graph/audioout/AudioFormat.h"

#include "graph/VfwErrors.h"

#include <cstring>

namespace platform::graph::audioout {

namespace {

bool PcmCoding(WORD bits, SampleCoding* coding) {
    switch (bits) {
    case 8:
        *coding = SampleCoding::Unsigned8;
        return true;
    case 16:
        *coding = SampleCoding::Signed16;
        return true;
    case 24:
        *coding = SampleCoding::Signed24;
        return true;
    case 32:
        *coding = SampleCoding::Signed32;
        return true;
    default:
        return false;
    }
}

bool FloatCoding(WORD bits, SampleCoding* coding) {
    if (bits == 32)
        *coding = SampleCoding::Float32;
    else if (bits == 64)
        *coding = SampleCoding::Float64;
    else
        return false;
    return true;
}

} // namespace

HRESULT AudioFormat::FromWave(const BYTE* block, ULONG size, AudioFormat* format) {
    if (!block || !format)
        return E_POINTER;
    // A PCM format may come as the 16-byte PCMWAVEFORMAT without cbSize.
    const ULONG pcmSize = offsetof(WAVEFORMATEX, cbSize);
    if (size < pcmSize)
        return VFW_E_TYPE_NOT_ACCEPTED;
    WAVEFORMATEX wave{};
    std::memcpy(&wave, block, size < sizeof wave ? pcmSize : sizeof wave);
    AudioFormat result;
    ULONG keep = pcmSize;
    bool known = false;
    switch (wave.wFormatTag) {
    case WAVE_FORMAT_PCM:
        known = PcmCoding(wave.wBitsPerSample, &result.coding);
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        known = FloatCoding(wave.wBitsPerSample, &result.coding);
        keep = sizeof(WAVEFORMATEX);
        break;
    case WAVE_FORMAT_EXTENSIBLE: {
        if (size < sizeof(WAVEFORMATEXTENSIBLE) ||
            wave.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        WAVEFORMATEXTENSIBLE extensible;
        std::memcpy(&extensible, block, sizeof extensible);
        WORD valid = extensible.Samples.wValidBitsPerSample;
        if (valid > wave.wBitsPerSample)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
            known = PcmCoding(wave.wBitsPerSample, &result.coding);
        else if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            known = FloatCoding(wave.wBitsPerSample, &result.coding);
        keep = sizeof(WAVEFORMATEXTENSIBLE);
        break;
    }
    default:
        break;
    }
    if (!known || wave.nChannels == 0 || wave.nSamplesPerSec == 0 ||
        (ULONG)wave.nBlockAlign != (ULONG)wave.nChannels * (wave.wBitsPerSample / 8))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (keep > size)
        keep = pcmSize; // a float format without its cbSize field
    result.channels = wave.nChannels;
    result.rate = wave.nSamplesPerSec;
    result.blockAlign = wave.nBlockAlign;
    result.bitsPerSample = wave.wBitsPerSample;
    result.waveFormat.assign(block, block + keep);
    // The stored block tells the truth about itself: its byte rate, and the extra bytes it
    // really carries.
    WAVEFORMATEX* stored = reinterpret_cast<WAVEFORMATEX*>(result.waveFormat.data());
    stored->nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    if (keep >= sizeof(WAVEFORMATEX))
        stored->cbSize = (WORD)(keep - sizeof(WAVEFORMATEX));
    *format = std::move(result);
    return S_OK;
}

} // namespace platform::graph::audioout
