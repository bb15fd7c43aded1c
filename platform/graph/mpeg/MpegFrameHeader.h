// The four-byte header that starts every MPEG audio frame (MPEG-1, MPEG-2 and MPEG-2.5,
// Layers I to III), read for what locating a stream needs: where the next frame starts and
// whether two frames belong to the same stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::graph::mpeg {

struct MpegFrameHeader {
    enum Version { kMpeg1 = 1, kMpeg2 = 2, kMpeg25 = 25 };

    Version version = kMpeg1;
    int layer = 0;        // 1, 2 or 3
    unsigned bitrate = 0; // bits per second; 0 for a free-format frame
    unsigned rate = 0;    // samples per second
    bool padding = false;
    int channelMode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    // A free-format frame's length without its padding, as measured from the distance to the
    // next frame (MpegProbe sets it); 0 while unknown.
    size_t freeLength = 0;

    // Reads the header at `bytes` (4 bytes). False when they hold no frame sync, a reserved
    // version, layer, rate or emphasis, or the bad bitrate index 15.
    static bool Parse(const uint8_t* bytes, MpegFrameHeader* header);

    bool FreeFormat() const { return bitrate == 0; }
    // The bytes a padding slot adds: 4 in Layer I, 1 otherwise.
    size_t PaddingLength() const { return layer == 1 ? 4 : 1; }
    // The whole frame's length in bytes, header included; for a free-format frame, freeLength
    // and its padding (0 while freeLength is unknown).
    size_t FrameLength() const;
    unsigned Channels() const { return channelMode == 3 ? 1 : 2; }
    // PCM samples per channel one frame decodes to.
    unsigned SamplesPerFrame() const;
    // Whether a frame with header `other` can follow this one in the same stream: the same
    // version, layer, rate, free format or not, and mono or not (encoders switch between
    // stereo, joint stereo and dual channel from frame to frame).
    bool SameStream(const MpegFrameHeader& other) const;
};

} // namespace platform::graph::mpeg
