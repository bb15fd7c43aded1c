// MPEG audio files made on the spot with lame, their decoding by the mpg123 program (the
// reference every decode is held to), and crafted streams lame cannot write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// An ID3v2.4 tag of `bodySize` bytes of padding (with a footer when asked). With
// `extendedHeader` (flag 0x40) the body begins with a 6-byte extended header.
std::string Id3v2Tag(uint32_t bodySize, bool footer = false, bool extendedHeader = false);

// The whole frames of a stream that starts at byte 0 (fixed bitrates), by their offsets.
std::vector<size_t> FrameOffsets(const std::string& mp3);
// The channel mode of the frame at `offset` (0 stereo, 1 joint stereo, 2 dual, 3 mono), its
// mode extension, and a change of the mode that keeps the extension.
int ChannelMode(const std::string& mp3, size_t offset);
int ModeExtension(const std::string& mp3, size_t offset);
void SetChannelMode(std::string* mp3, size_t offset, int mode);
// Writes the CRC of the LAME tag in the Info frame at the start of `mp3` anew, as an encoder
// that wrote that frame's header would have (false when there is no LAME tag).
bool FixLameTagCrc(std::string* mp3);

// lame's joint stereo with every other frame that uses neither mid/side nor intensity stereo
// marked plain stereo, as encoders that choose the mode frame by frame write it (the same
// sound).
std::string MixedModes(const std::string& mp3);
// lame's file with its Info frame marked stereo while its audio is joint stereo, as ffmpeg's
// MP3 encoder writes it (the LAME tag's CRC written anew); empty without an Info frame.
std::string InfoFrameMarkedStereo(const std::string& mp3);

} // namespace mpegfiles
