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
    platform::MpegFrameHeader parsed;
    if (!platform::MpegFrameHeader::Parse(header, &parsed))
        return "";
    std::string frame(parsed.FrameLength(), '\0');
    frame.replace(0, 4, reinterpret_cast<const char*>(header), 4);
    std::string out;
    for (int i = 0; i < frames; ++i)
        out += frame;
    return out;
}

std::string Id3v2Tag(uint32_t bodySize, bool footer) {
    std::string size;
    for (int shift = 21; shift >= 0; shift -= 7)
        size.push_back((char)((bodySize >> shift) & 0x7F));
    std::string out = std::string("ID3\x04\x00", 5) + (char)(footer ? 0x10 : 0) + size;
    out += std::string(bodySize, '\0');
    if (footer)
        out += std::string("3DI\x04\x00", 5) + (char)0x10 + size;
    return out;
}

} // namespace mpegfiles
