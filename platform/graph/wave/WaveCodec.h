// One coded WAVE file (µ-law, A-law, IMA ADPCM, Microsoft ADPCM, GSM 6.10) decoded by
// libsndfile to signed 16-bit little-endian PCM, read through a function that serves the
// file's bytes. One thread at a time.
#pragma once

#include "win32/Types.h"

#include <cstddef>
#include <cstdint>
#include <functional>

struct sf_private_tag;

namespace platform::graph::wave {

class WaveCodec {
public:
    // Reads up to `count` bytes at `offset` into `buffer` and returns how many it read (fewer
    // only at the end of the file or when the file cannot be read). Called from Open and Read.
    using ReadAt = std::function<size_t(uint64_t offset, uint8_t* buffer, size_t count)>;

    WaveCodec() = default;
    ~WaveCodec();
    WaveCodec(const WaveCodec&) = delete;
    WaveCodec& operator=(const WaveCodec&) = delete;

    // Opens the file of `length` bytes that `read` serves, which the caller found to hold a
    // coded format of `channels` and `rate` whose whole blocks decode to `frames` sample
    // frames (a block cut by the end of the data is not decoded). S_OK;
    // VFW_E_UNSUPPORTED_AUDIO when libsndfile reads another format, rate or channel count;
    // VFW_E_INVALID_FILE_FORMAT when it cannot read the file; E_UNEXPECTED when open.
    HRESULT Open(ReadAt read, uint64_t length, unsigned channels, unsigned rate, uint64_t frames);

    // Decodes up to `frames` sample frames into buffer (channels interleaved) and sets
    // *decoded. S_OK while frames come; S_FALSE at the end (nothing written);
    // VFW_E_INVALID_FILE_FORMAT when libsndfile fails; E_UNEXPECTED when not open.
    HRESULT Read(uint8_t* buffer, size_t frames, size_t* decoded);

    // The frames of the file, and those decoded so far.
    uint64_t Frames() const { return m_frames; }
    uint64_t Position() const { return m_position; }
    unsigned BlockAlign() const { return 2 * m_channels; }

    // Frees the decoder; Open may be called again.
    void Close();

private:
    static int64_t FileLength(void* self);
    static int64_t Seek(int64_t offset, int whence, void* self);
    static int64_t ReadBytes(void* buffer, int64_t count, void* self);
    static int64_t Tell(void* self);

    sf_private_tag* m_file = nullptr;
    ReadAt m_read;
    uint64_t m_length = 0;
    uint64_t m_offset = 0; // libsndfile's position in the file
    unsigned m_channels = 0;
    uint64_t m_frames = 0;
    uint64_t m_position = 0;
};

} // namespace platform::graph::wave
