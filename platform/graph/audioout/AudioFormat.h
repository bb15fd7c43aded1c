// The sample layout an audio output plays, read from a stream's wave format.
#pragma once

#include "graph/WaveFormat.h"

#include <vector>

namespace platform::graph::audioout {

// How one sample of one channel is stored (little-endian, interleaved frames).
enum class SampleCoding { Unsigned8, Signed16, Signed24, Signed32, Float32, Float64 };

struct AudioFormat {
    SampleCoding coding = SampleCoding::Signed16;
    WORD channels = 0;
    DWORD rate = 0;         // frames per second
    WORD blockAlign = 0;    // bytes per frame: channels × container bytes
    WORD bitsPerSample = 0; // the container width
    // The format block as the stream described it (a PCM WAVEFORMATEX is kept as its 16-byte
    // PCMWAVEFORMAT part): what a WAV file of this stream holds in its fmt chunk.
    std::vector<BYTE> waveFormat;

    // Reads a WAVEFORMATEX of `size` bytes (PCM of 8, 16, 24 or 32 bits, IEEE float of 32 or 64
    // bits, or WAVE_FORMAT_EXTENSIBLE with either sub-format; any channel count and rate).
    // S_OK and *format filled; E_POINTER for a null block; VFW_E_TYPE_NOT_ACCEPTED for a block
    // too short for what it claims, a compressed or unknown coding, no channels, no rate, or a
    // block align that does not match the channels and sample width.
    static HRESULT FromWave(const BYTE* block, ULONG size, AudioFormat* format);

    // Frames in `bytes` (whole frames only).
    ULONGLONG Frames(ULONGLONG bytes) const { return blockAlign ? bytes / blockAlign : 0; }
};

} // namespace platform::graph::audioout
