// One MPEG audio stream decoded by libmpg123, gapless as the mpg123 program decodes it (the
// encoder's delay and padding, told by a LAME/Xing info frame, are trimmed), always to signed
// 16-bit little-endian PCM at the rate and channel count fixed by Open. A frame left
// incomplete at the end of the input is dropped. One thread at a time.
#pragma once

#include "win32/Types.h"

#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

namespace platform::graph::mpeg {

class MpegDecoder {
public:
    MpegDecoder() = default;
    ~MpegDecoder();
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    // Makes a decoder for a stream of `rate` Hz and `channels` (1 or 2) channels, fed from the
    // stream's first frame on. `decoderName` picks libmpg123's decoder as mpg123 --cpu does
    // (null: the library's choice). libmpg123 holds back a stream's first frame until the next
    // header confirms it; `singleFrame` says the stream was found to hold one frame only, whose
    // sound then comes without that confirmation. S_OK; E_OUTOFMEMORY; E_INVALIDARG for a
    // format or decoder name libmpg123 refuses; E_FAIL for another libmpg123 failure;
    // E_UNEXPECTED when open.
    HRESULT Open(unsigned rate, unsigned channels, const char* decoderName = nullptr,
                 bool singleFrame = false);

    // Hands libmpg123 the next `size` bytes of the stream (it copies them). S_OK; E_OUTOFMEMORY;
    // E_UNEXPECTED when not open or after EndOfInput.
    HRESULT Feed(const uint8_t* data, size_t size);
    // Tells the decoder that no more bytes come.
    void EndOfInput() { m_inputEnded = true; }

    // Decodes into buffer[0, size) (a whole number of sample frames is written) and sets
    // *written. S_OK: bytes were written, or more may come without feeding; S_FALSE: nothing
    // more until the next Feed or, after EndOfInput, ever (Finished() then says so);
    // VFW_E_INVALID_FILE_FORMAT when the stream cannot be decoded further (after the bytes
    // decoded before the failure have been read); E_UNEXPECTED when not open.
    HRESULT Read(uint8_t* buffer, size_t size, size_t* written);

    bool Finished() const { return m_finished; }
    // Bytes of one sample frame (all channels).
    unsigned BlockAlign() const { return 2 * m_channels; }

    // Frees the decoder; Open may be called again.
    void Close();

private:
    mpg123_handle_struct* m_handle = nullptr;
    unsigned m_channels = 0;
    bool m_inputEnded = false;
    bool m_finished = false;
    bool m_failed = false; // a decode failure, reported once what came before it is read
};

namespace testing {
// Makes the k-th libmpg123 setup call of Open from now (mpg123_new, mpg123_param,
// mpg123_format_none, mpg123_format, mpg123_open_feed) fail as when the library runs out of
// memory (k >= 1); 0 disarms. Any thread.
void FailMpegSetupCall(int k);
// Setup calls still to come before the armed failure: 0 once it has happened (or none is armed).
int PendingMpegSetupFailure();
} // namespace testing

} // namespace platform::graph::mpeg
