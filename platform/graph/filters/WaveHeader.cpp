#include "graph/filters/WaveHeader.h"

#include "graph/VfwErrors.h"

#include <algorithm>
#include <cstring>

namespace platform::graph::filters {

namespace {

DWORD Le32(const BYTE* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

WORD Le16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

bool IsId(const BYTE* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// Reads exactly `length` bytes at `position`, all inside the stream.
HRESULT ReadExactly(IAsyncReader* reader, LONGLONG position, LONG length, BYTE* buffer) {
    HRESULT hr = reader->SyncRead(position, length, buffer);
    if (FAILED(hr))
        return hr;
    return hr == S_OK ? S_OK : VFW_E_INVALID_FILE_FORMAT;
}

HRESULT ReadChunks(IAsyncReader* reader, LONGLONG total,
                   HRESULT (*parse)(const BYTE*, DWORD, WaveHeader*), WaveHeader* header);

// The fmt chunk's body (at least 16 bytes) of a coded format into the header.
HRESULT ParseCodedFormat(const BYTE* body, DWORD size, WaveHeader* header) {
    WORD tag = Le16(body);
    const WORD channels = Le16(body + 2);
    const DWORD rate = Le32(body + 4);
    const WORD block = Le16(body + 12);
    const WORD bits = Le16(body + 14);
    const WORD extra = size >= 18 ? Le16(body + 16) : 0;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        if (size < 40 || extra < 22)
            return VFW_E_INVALID_FILE_FORMAT;
        GUID sub;
        std::memcpy(&sub, body + 24, sizeof sub);
        GUID base = KSDATAFORMAT_SUBTYPE_PCM;
        base.Data1 = sub.Data1;
        if (sub != base || sub.Data1 > 0xFFFF)
            return VFW_E_UNSUPPORTED_AUDIO;
        tag = static_cast<WORD>(sub.Data1);
    }
    if (channels == 0 || rate == 0 || block == 0)
        return VFW_E_INVALID_FILE_FORMAT;
    // The samples a block holds, by each format's layout; an ADPCM file may state fewer.
    DWORD perBlock = 0;
    const WORD stated = (extra >= 2 && size >= 20) ? Le16(body + 18) : 0;
    switch (tag) {
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ALAW:
        if (bits != 8 || block != channels)
            return VFW_E_UNSUPPORTED_AUDIO;
        perBlock = 1;
        break;
    case WAVE_FORMAT_IMA_ADPCM: // a 4-byte header per channel, then 8 samples per 4 bytes each
        if (bits != 4 || block <= 4u * channels || (block - 4u * channels) % (4u * channels) != 0)
            return VFW_E_UNSUPPORTED_AUDIO;
        perBlock = (block - 4u * channels) * 2 / channels + 1;
        break;
    case WAVE_FORMAT_ADPCM: // a 7-byte header per channel holding 2 samples, then nibbles
        if (bits != 4 || block <= 7u * channels)
            return VFW_E_UNSUPPORTED_AUDIO;
        perBlock = (block - 7u * channels) * 2 / channels + 2;
        break;
    case WAVE_FORMAT_GSM610: // 65 bytes hold two 160-sample frames
        if (channels != 1 || block != 65)
            return VFW_E_UNSUPPORTED_AUDIO;
        perBlock = 320;
        break;
    default:
        return VFW_E_UNSUPPORTED_AUDIO;
    }
    const bool adpcm = tag == WAVE_FORMAT_IMA_ADPCM || tag == WAVE_FORMAT_ADPCM;
    if (adpcm && stated > 0 && stated < perBlock)
        perBlock = stated;
    WAVEFORMATEXTENSIBLE& format = header->format;
    std::memset(&format, 0, sizeof format);
    format.Format.wFormatTag = tag;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.nAvgBytesPerSec = Le32(body + 8);
    format.Format.nBlockAlign = block;
    format.Format.wBitsPerSample = bits;
    header->isFloat = false;
    header->codedTag = tag;
    header->samplesPerBlock = perBlock;
    return S_OK;
}

// The fmt chunk's body (at least 16 bytes) into the header's format.
HRESULT ParseFormat(const BYTE* body, DWORD size, WaveHeader* header) {
    WORD tag = Le16(body);
    WORD channels = Le16(body + 2);
    DWORD rate = Le32(body + 4);
    WORD bits = Le16(body + 14);
    WORD validBits = bits;
    DWORD channelMask = 0;
    bool isFloat;
    if (tag == WAVE_FORMAT_PCM) {
        isFloat = false;
    } else if (tag == WAVE_FORMAT_IEEE_FLOAT) {
        isFloat = true;
    } else if (tag == WAVE_FORMAT_EXTENSIBLE) {
        if (size < 40 || Le16(body + 16) < 22)
            return VFW_E_INVALID_FILE_FORMAT;
        validBits = Le16(body + 18);
        channelMask = Le32(body + 20);
        GUID sub;
        std::memcpy(&sub, body + 24, sizeof sub);
        if (sub == KSDATAFORMAT_SUBTYPE_PCM)
            isFloat = false;
        else if (sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            isFloat = true;
        else
            return VFW_E_UNSUPPORTED_AUDIO;
        if (validBits == 0)
            validBits = bits;
    } else {
        return VFW_E_UNSUPPORTED_AUDIO; // compressed: ADPCM, µ-law, A-law, MPEG, …
    }
    if (channels == 0 || rate == 0)
        return VFW_E_INVALID_FILE_FORMAT;
    bool bitsOk = isFloat ? (bits == 32 || bits == 64)
                          : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!bitsOk || validBits > bits || (isFloat && validBits != bits))
        return VFW_E_UNSUPPORTED_AUDIO;
    DWORD blockAlign = static_cast<DWORD>(channels) * (bits / 8);
    if (blockAlign > 0xFFFF || static_cast<unsigned long long>(rate) * blockAlign > 0xFFFFFFFFull)
        return VFW_E_UNSUPPORTED_AUDIO;

    WAVEFORMATEXTENSIBLE& format = header->format;
    std::memset(&format, 0, sizeof format);
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = bits;
    format.Format.nBlockAlign = static_cast<WORD>(blockAlign);
    format.Format.nAvgBytesPerSec = rate * blockAlign;
    if (channels <= 2 && validBits == bits) {
        format.Format.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        format.Format.cbSize = 0;
    } else {
        format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        format.Samples.wValidBitsPerSample = validBits;
        format.dwChannelMask = channelMask;
        format.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    header->isFloat = isFloat;
    return S_OK;
}

} // namespace

HRESULT WaveHeader::Read(IAsyncReader* reader, LONGLONG total) {
    return ReadChunks(reader, total, ParseFormat, this);
}

HRESULT WaveHeader::ReadCoded(IAsyncReader* reader, LONGLONG total) {
    return ReadChunks(reader, total, ParseCodedFormat, this);
}

namespace {

HRESULT ReadChunks(IAsyncReader* reader, LONGLONG total,
                   HRESULT (*parse)(const BYTE*, DWORD, WaveHeader*), WaveHeader* header) {
    BYTE riff[12];
    if (total < 12)
        return VFW_E_INVALID_FILE_FORMAT;
    HRESULT hr = ReadExactly(reader, 0, sizeof riff, riff);
    if (FAILED(hr))
        return hr;
    if (!IsId(riff, "RIFF") || !IsId(riff + 8, "WAVE"))
        return VFW_E_INVALID_FILE_FORMAT;

    bool haveFormat = false;
    LONGLONG position = 12;
    while (position + 8 <= total) {
        BYTE chunk[8];
        hr = ReadExactly(reader, position, sizeof chunk, chunk);
        if (FAILED(hr))
            return hr;
        LONGLONG size = Le32(chunk + 4);
        LONGLONG body = position + 8;
        if (IsId(chunk, "fmt ")) {
            if (size < 16 || body + 16 > total)
                return VFW_E_INVALID_FILE_FORMAT;
            BYTE format[40] = {};
            LONG length = static_cast<LONG>(std::min<LONGLONG>({size, 40, total - body}));
            hr = ReadExactly(reader, body, length, format);
            if (FAILED(hr))
                return hr;
            hr = parse(format, static_cast<DWORD>(length), header);
            if (FAILED(hr))
                return hr;
            haveFormat = true;
        } else if (IsId(chunk, "data")) {
            if (!haveFormat)
                return VFW_E_INVALID_FILE_FORMAT;
            LONGLONG available = std::min(size, total - body);
            LONGLONG block = header->format.Format.nBlockAlign;
            header->dataStart = body;
            header->dataLength = available - available % block;
            return header->dataLength > 0 ? S_OK : VFW_E_INVALID_FILE_FORMAT;
        }
        position = body + size + (size & 1);
    }
    return VFW_E_INVALID_FILE_FORMAT;
}

} // namespace

HRESULT WaveHeader::ToMediaType(MediaType* type) const {
    type->Clear();
    type->majortype = MEDIATYPE_Audio;
    type->subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = format.Format.nBlockAlign;
    ULONG size = sizeof(WAVEFORMATEX) + format.Format.cbSize;
    return type->SetFormat(&format, size) ? S_OK : E_OUTOFMEMORY;
}

} // namespace platform::graph::filters
