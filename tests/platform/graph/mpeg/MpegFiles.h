// MPEG audio files made on the spot with lame, their decoding by the mpg123 program (the
// reference every decode is held to), and crafted streams lame cannot write.
#pragma once

#include <cstdint>
#include <string>

namespace mpegfiles {

// Signed 16-bit little-endian PCM: a sine tone of `hertz` at about half scale, the channels a
// little apart so a swap shows.
std::string Tone16(double seconds, unsigned rate, unsigned channels, double hertz = 440);

// Encodes a WAV file's bytes with `lame --quiet ARGS` in `dir`; empty when lame fails.
std::string LameEncode(const std::string& dir, const std::string& wav, const std::string& args);

// What `mpg123 -w` wrote for a file: its format and PCM bytes.
struct Decoded {
    bool ok = false;
    unsigned rate = 0;
    unsigned channels = 0;
    std::string pcm;
};
Decoded Mpg123Decode(const std::string& dir, const std::string& mp3);

// `frames` frames with the 4 header bytes `header` and all-zero bodies: a valid stream of
// silence in any layer (nothing allocated, no side information).
std::string SilentFrames(const uint8_t header[4], int frames);

// An ID3v2.4 tag of `bodySize` bytes of padding (with a footer when asked).
std::string Id3v2Tag(uint32_t bodySize, bool footer = false);

} // namespace mpegfiles
