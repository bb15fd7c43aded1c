#include "graph/mpeg/MpegFrameHeader.h"

namespace platform::graph::mpeg {
namespace {

// Kilobits per second by bitrate index 1..14, per (MPEG-1 or not, layer).
const unsigned kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

const unsigned kRates[3] = {44100, 48000, 32000};

} // namespace

bool MpegFrameHeader::Parse(const uint8_t* bytes, MpegFrameHeader* header) {
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0)
        return false;
    int versionBits = (bytes[1] >> 3) & 3;
    int layerBits = (bytes[1] >> 1) & 3;
    int bitrateIndex = bytes[2] >> 4;
    int rateIndex = (bytes[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || (bytes[3] & 3) == 2)
        return false;
    MpegFrameHeader h;
    h.version = versionBits == 3 ? kMpeg1 : versionBits == 2 ? kMpeg2 : kMpeg25;
    h.layer = 4 - layerBits;
    h.bitrate = kBitrates[h.version == kMpeg1 ? 0 : 1][h.layer - 1][bitrateIndex] * 1000;
    h.rate = kRates[rateIndex] / (h.version == kMpeg1 ? 1 : h.version == kMpeg2 ? 2 : 4);
    h.padding = (bytes[2] & 2) != 0;
    h.channelMode = bytes[3] >> 6;
    *header = h;
    return true;
}

size_t MpegFrameHeader::FrameLength() const {
    if (FreeFormat())
        return freeLength == 0 ? 0 : freeLength + (padding ? PaddingLength() : 0);
    if (layer == 1)
        return (12 * bitrate / rate + (padding ? 1 : 0)) * 4;
    unsigned factor = (layer == 3 && version != kMpeg1) ? 72 : 144;
    return factor * bitrate / rate + (padding ? 1 : 0);
}

unsigned MpegFrameHeader::SamplesPerFrame() const {
    if (layer == 1)
        return 384;
    if (layer == 3 && version != kMpeg1)
        return 576;
    return 1152;
}

bool MpegFrameHeader::SameStream(const MpegFrameHeader& other) const {
    return version == other.version && layer == other.layer && rate == other.rate &&
           FreeFormat() == other.FreeFormat() && Channels() == other.Channels();
}

} // namespace platform::graph::mpeg
