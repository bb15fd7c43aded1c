#include "graph/wave/WaveCodec.h"

#include "graph/VfwErrors.h"
#include "win32/Errors.h"
#include "win32/Trace.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform::graph::wave {
namespace {

bool IsCoded(int format) {
    const int container = format & SF_FORMAT_TYPEMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX)
        return false;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
        return true;
    default:
        return false;
    }
}

} // namespace

WaveCodec::~WaveCodec() {
    Close();
}

int64_t WaveCodec::FileLength(void* self) {
    return (int64_t)static_cast<WaveCodec*>(self)->m_length;
}

int64_t WaveCodec::Seek(int64_t offset, int whence, void* self) {
    WaveCodec* codec = static_cast<WaveCodec*>(self);
    int64_t base = whence == SEEK_CUR   ? (int64_t)codec->m_offset
                   : whence == SEEK_END ? (int64_t)codec->m_length
                                        : 0;
    if (offset > INT64_MAX - base)
        return -1;
    int64_t target = base + offset;
    if (target < 0)
        return -1;
    codec->m_offset = (uint64_t)target;
    return target;
}

int64_t WaveCodec::ReadBytes(void* buffer, int64_t count, void* self) {
    WaveCodec* codec = static_cast<WaveCodec*>(self);
    if (count <= 0 || codec->m_offset >= codec->m_length)
        return 0;
    size_t n = (size_t)std::min<uint64_t>((uint64_t)count, codec->m_length - codec->m_offset);
    n = codec->m_read(codec->m_offset, static_cast<uint8_t*>(buffer), n);
    codec->m_offset += n;
    return (int64_t)n;
}

int64_t WaveCodec::Tell(void* self) {
    return (int64_t)static_cast<WaveCodec*>(self)->m_offset;
}

HRESULT WaveCodec::Open(ReadAt read, uint64_t length, unsigned channels, unsigned rate,
                        uint64_t frames) {
    if (m_file != nullptr)
        return E_UNEXPECTED;
    m_read = std::move(read);
    m_length = length;
    m_offset = 0;
    SF_VIRTUAL_IO io = {};
    io.get_filelen = FileLength;
    io.seek = Seek;
    io.read = ReadBytes;
    io.tell = Tell;
    SF_INFO info = {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, this);
    if (file == nullptr) {
        SONAVEL_TRACE("graph", "wave: libsndfile cannot read the file: %s", sf_strerror(nullptr));
        m_read = nullptr;
        return VFW_E_INVALID_FILE_FORMAT;
    }
    if (!IsCoded(info.format) || (unsigned)info.channels != channels ||
        (unsigned)info.samplerate != rate) {
        SONAVEL_TRACE("graph", "wave: libsndfile reads format 0x%X, %d Hz, %d channel(s)",
                      (unsigned)info.format, info.samplerate, info.channels);
        sf_close(file);
        m_read = nullptr;
        return VFW_E_UNSUPPORTED_AUDIO;
    }
    m_file = file;
    m_channels = channels;
    m_frames = std::min<uint64_t>(frames, info.frames > 0 ? (uint64_t)info.frames : 0);
    m_position = 0;
    return S_OK;
}

HRESULT WaveCodec::Read(uint8_t* buffer, size_t frames, size_t* decoded) {
    *decoded = 0;
    if (m_file == nullptr)
        return E_UNEXPECTED;
    frames = (size_t)std::min<uint64_t>(frames, m_frames - m_position);
    if (frames == 0)
        return S_FALSE;
    short* samples = reinterpret_cast<short*>(buffer);
    sf_count_t got = sf_readf_short(m_file, samples, (sf_count_t)frames);
    if (got <= 0) {
        if (sf_error(m_file) != SF_ERR_NO_ERROR) {
            SONAVEL_TRACE("graph", "wave: decoding failed: %s", sf_strerror(m_file));
            return VFW_E_INVALID_FILE_FORMAT;
        }
        m_frames = m_position; // fewer than the blocks promised
        return S_FALSE;
    }
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (sf_count_t i = 0; i < got * (sf_count_t)m_channels; ++i)
        samples[i] = (short)__builtin_bswap16((uint16_t)samples[i]);
#endif
    m_position += (uint64_t)got;
    *decoded = (size_t)got;
    return S_OK;
}

void WaveCodec::Close() {
    if (m_file != nullptr) {
        sf_close(m_file);
        m_file = nullptr;
    }
    m_read = nullptr;
    m_length = 0;
    m_offset = 0;
    m_channels = 0;
    m_frames = 0;
    m_position = 0;
}

} // namespace platform::graph::wave
