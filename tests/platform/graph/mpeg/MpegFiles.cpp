#include "MpegFiles.h"

#include "fixtures/Sound.h"
#include "graph/mpeg/MpegFrameHeader.h"
#include "support/TestRoot.h"

#include <cmath>
#include <cstdlib>

namespace mpegfiles {
namespace {} // namespace

std::string Tone16(double seconds, unsigned rate, unsigned channels, double hertz) {
    size_t count = (size_t)(seconds * rate);
    std::string out;
    out.reserve(count * channels * 2);
    for (size_t i = 0; i < count; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            double value = 12000 * std::sin(2 * M_PI * hertz * (1 + 0.5 * c) * i / rate);
            fixtures::PutLittleEndian(out, (uint32_t)(int16_t)std::lround(value), 2);
        }
    }
    return out;
}

std::string LameEncode(const std::string& dir, const std::string& wav, const std::string& args) {
    std::string in = dir + "/lame-in.wav", out = dir + "/lame-out.mp3";
    if (!testsupport::WriteFileBytes(in, wav))
        return "";
    std::string command = "lame --quiet " + args + " '" + in + "' '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return "";
    return testsupport::ReadFileBytes(out);
}

Decoded Mpg123Decode(const std::string& dir, const std::string& mp3) {
    Decoded decoded;
    std::string in = dir + "/mpg123-in.mp3", out = dir + "/mpg123-out.wav";
    if (!testsupport::WriteFileBytes(in, mp3))
        return decoded;
    std::remove(out.c_str());
    std::string command = "mpg123 -q -w '" + out + "' '" + in + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return decoded;
    const fixtures::WavContent wav = fixtures::ParseWav(testsupport::ReadFileBytes(out));
    if (wav.format) {
        decoded.channels = wav.channels;
        decoded.rate = wav.rate;
    }
    if (wav.data) {
        decoded.pcm = wav.pcm;
        decoded.ok = decoded.rate != 0;
    }
    return decoded;
}

std::string SilentFrames(const uint8_t header[4], int frames) {
    platform::graph::mpeg::MpegFrameHeader parsed;
    if (!platform::graph::mpeg::MpegFrameHeader::Parse(header, &parsed))
        return "";
    std::string frame(parsed.FrameLength(), '\0');
    frame.replace(0, 4, reinterpret_cast<const char*>(header), 4);
    std::string out;
    for (int i = 0; i < frames; ++i)
        out += frame;
    return out;
}

std::string Id3v2Tag(uint32_t bodySize, bool footer, bool extendedHeader) {
    auto syncsafe = [](uint32_t value) {
        std::string out;
        for (int shift = 21; shift >= 0; shift -= 7)
            out.push_back((char)((value >> shift) & 0x7F));
        return out;
    };
    const char flags = (char)((footer ? 0x10 : 0) | (extendedHeader ? 0x40 : 0));
    std::string out = std::string("ID3\x04\x00", 5) + flags + syncsafe(bodySize);
    std::string body(bodySize, '\0');
    if (extendedHeader && bodySize >= 6)
        body.replace(0, 6, syncsafe(6) + std::string("\x01\x00", 2));
    out += body;
    if (footer)
        out += std::string("3DI\x04\x00", 5) + flags + syncsafe(bodySize);
    return out;
}

std::vector<size_t> FrameOffsets(const std::string& mp3) {
    std::vector<size_t> offsets;
    size_t at = 0;
    platform::graph::mpeg::MpegFrameHeader header;
    while (at + 4 <= mp3.size() &&
           platform::graph::mpeg::MpegFrameHeader::Parse(
               reinterpret_cast<const uint8_t*>(mp3.data() + at), &header) &&
           header.FrameLength() > 0 && at + header.FrameLength() <= mp3.size()) {
        offsets.push_back(at);
        at += header.FrameLength();
    }
    return offsets;
}

int ChannelMode(const std::string& mp3, size_t offset) {
    return (uint8_t)mp3[offset + 3] >> 6;
}

int ModeExtension(const std::string& mp3, size_t offset) {
    return ((uint8_t)mp3[offset + 3] >> 4) & 3;
}

void SetChannelMode(std::string* mp3, size_t offset, int mode) {
    (*mp3)[offset + 3] = (char)(((uint8_t)(*mp3)[offset + 3] & 0x3F) | (mode << 6));
}

bool FixLameTagCrc(std::string* mp3) {
    // The LAME tag follows the Info tag's 120 bytes; its last two bytes hold the CRC-16
    // (polynomial 0x8005, reflected) of the frame's bytes before them.
    size_t info = mp3->find("Info");
    if (info == std::string::npos || info > 64)
        info = mp3->find("Xing");
    if (info == std::string::npos || info > 64 || mp3->size() < info + 156)
        return false;
    const size_t crcAt = info + 120 + 34;
    uint16_t crc = 0;
    for (size_t i = 0; i < crcAt; ++i) {
        crc ^= (uint8_t)(*mp3)[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    (*mp3)[crcAt] = (char)(crc >> 8);
    (*mp3)[crcAt + 1] = (char)(crc & 0xFF);
    return true;
}

std::string MixedModes(const std::string& mp3) {
    std::string mixed = mp3;
    int switched = 0;
    for (size_t at : FrameOffsets(mixed)) {
        if (ChannelMode(mixed, at) == 1 && ModeExtension(mixed, at) == 0 && ++switched % 2 == 1)
            SetChannelMode(&mixed, at, 0);
    }
    return mixed;
}

std::string InfoFrameMarkedStereo(const std::string& mp3) {
    std::string file = mp3;
    SetChannelMode(&file, 0, 0);
    return FixLameTagCrc(&file) ? file : "";
}

} // namespace mpegfiles
