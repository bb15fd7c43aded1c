#include "MpegFiles.h"

#include "fixtures/Sound.h"
#include "graph/VfwErrors.h"
#include "graph/mpeg/MpegDecoder.h"
#include "graph/mpeg/MpegProbe.h"
#include "support/TestRoot.h"
#include "win32/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using platform::graph::mpeg::MpegDecoder;
using platform::graph::mpeg::MpegFrameHeader;
using platform::graph::mpeg::MpegProbe;
using platform::graph::mpeg::MpegStreamStart;

struct CoreResult {
    HRESULT probe = E_FAIL;
    HRESULT decode = E_FAIL;
    MpegStreamStart start;
    std::string pcm;
};

// Locates the stream in `file` and decodes it as the parser does: fed in `chunk`-byte pieces
// from the first frame on, read out in `outChunk`-byte pieces.
CoreResult DecodeWithCore(const std::string& file, size_t chunk = 4096, size_t outChunk = 4608) {
    CoreResult result;
    auto read = [&](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
        if (offset >= file.size())
            return 0;
        size_t n = std::min<size_t>(count, file.size() - offset);
        std::memcpy(buffer, file.data() + offset, n);
        return n;
    };
    result.probe = MpegProbe::Find(read, file.size(), &result.start);
    if (FAILED(result.probe))
        return result;
    MpegDecoder decoder;
    result.decode = decoder.Open(result.start.header.rate, result.start.header.Channels(), nullptr,
                                 result.start.frames == 1);
    if (FAILED(result.decode))
        return result;
    std::string out(outChunk, '\0');
    size_t at = result.start.offset;
    while (true) {
        size_t written = 0;
        HRESULT hr = decoder.Read(reinterpret_cast<uint8_t*>(&out[0]), out.size(), &written);
        result.pcm.append(out.data(), written);
        if (FAILED(hr)) {
            result.decode = hr;
            return result;
        }
        if (hr == S_OK)
            continue;
        if (decoder.Finished())
            break;
        if (at >= file.size()) {
            decoder.EndOfInput();
            continue;
        }
        size_t n = std::min(chunk, file.size() - at);
        EXPECT_EQ(decoder.Feed(reinterpret_cast<const uint8_t*>(file.data() + at), n), S_OK);
        at += n;
    }
    result.decode = S_OK;
    return result;
}

class MpegCoreTest : public testsupport::TempRootTest {
protected:
    // A lame-made MP3 of a tone: 8 kHz mono at 32 kbit/s is MPEG-2.5 Layer III, 44.1 kHz
    // stereo at 128 kbit/s is MPEG-1 Layer III.
    std::string Mp3(unsigned rate, unsigned channels, double seconds) {
        std::string pcm = mpegfiles::Tone16(seconds, rate, channels);
        std::string wav = fixtures::WavBytes(pcm, rate, (uint16_t)channels, 16);
        std::string args = rate == 8000 ? "-b 32" : "-b 128";
        std::string mp3 = mpegfiles::LameEncode(Root(), wav, args);
        EXPECT_FALSE(mp3.empty()) << "lame failed";
        return mp3;
    }
    // The core's decode must equal mpg123's, sample for sample.
    void ExpectDecodesAsMpg123(const std::string& file, size_t chunk = 4096) {
        mpegfiles::Decoded reference = mpegfiles::Mpg123Decode(Root(), file);
        ASSERT_TRUE(reference.ok) << "mpg123 failed";
        CoreResult core = DecodeWithCore(file, chunk);
        ASSERT_EQ(core.probe, S_OK);
        ASSERT_EQ(core.decode, S_OK);
        EXPECT_EQ(core.start.header.rate, reference.rate);
        EXPECT_EQ(core.start.header.Channels(), reference.channels);
        ASSERT_EQ(core.pcm.size(), reference.pcm.size());
        EXPECT_TRUE(core.pcm == reference.pcm) << "the samples differ";
    }
};

TEST(MpegFrameHeaderTest, ReadsVersionLayerRateAndFrameLength) {
    struct Case {
        uint8_t bytes[4];
        MpegFrameHeader::Version version;
        int layer;
        unsigned bitrate, rate, channels;
        size_t length;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, MpegFrameHeader::kMpeg1, 3, 128000, 44100, 2, 417},
        {{0xFF, 0xFB, 0x92, 0x64}, MpegFrameHeader::kMpeg1, 3, 128000, 44100, 2, 418},
        {{0xFF, 0xFD, 0xE4, 0xC0}, MpegFrameHeader::kMpeg1, 2, 384000, 48000, 1, 1152},
        {{0xFF, 0xFF, 0x18, 0x00}, MpegFrameHeader::kMpeg1, 1, 32000, 32000, 2, 48},
        {{0xFF, 0xFF, 0x12, 0x00}, MpegFrameHeader::kMpeg1, 1, 32000, 44100, 2, 36},
        {{0xFF, 0xF3, 0x80, 0xC0}, MpegFrameHeader::kMpeg2, 3, 64000, 22050, 1, 208},
        {{0xFF, 0xF5, 0xE8, 0xC0}, MpegFrameHeader::kMpeg2, 2, 160000, 16000, 1, 1440},
        {{0xFF, 0xE3, 0x48, 0xC0}, MpegFrameHeader::kMpeg25, 3, 32000, 8000, 1, 288},
        {{0xFF, 0xE5, 0xEA, 0xC0}, MpegFrameHeader::kMpeg25, 2, 160000, 8000, 1, 2881},
        // Free format: the length is known only once the next frame is found.
        {{0xFF, 0xFB, 0x00, 0x64}, MpegFrameHeader::kMpeg1, 3, 0, 44100, 2, 0},
    };
    for (const Case& c : cases) {
        MpegFrameHeader h;
        ASSERT_TRUE(MpegFrameHeader::Parse(c.bytes, &h)) << std::hex << (int)c.bytes[1];
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.bitrate, c.bitrate);
        EXPECT_EQ(h.rate, c.rate);
        EXPECT_EQ(h.Channels(), c.channels);
        EXPECT_EQ(h.FrameLength(), c.length) << h.version << " L" << h.layer;
    }
    MpegFrameHeader free;
    const uint8_t padded[4] = {0xFF, 0xFF, 0x02, 0xC0}; // Layer I, free format, padded
    ASSERT_TRUE(MpegFrameHeader::Parse(padded, &free));
    EXPECT_TRUE(free.FreeFormat());
    free.freeLength = 400;
    EXPECT_EQ(free.FrameLength(), 404u);
}

TEST(MpegFrameHeaderTest, RefusesWhatNoFrameCarries) {
    const uint8_t cases[][4] = {
        {0xFF, 0xFB, 0xF0, 0x64}, // bitrate index 15
        {0xFF, 0xFB, 0x9C, 0x64}, // reserved rate
        {0xFF, 0xEB, 0x90, 0x64}, // reserved version
        {0xFF, 0xF9, 0x90, 0x64}, // reserved layer
        {0xFF, 0xFB, 0x90, 0x66}, // reserved emphasis
        {0xFF, 0xDB, 0x90, 0x64}, // 10 sync bits only
        {'R', 'I', 'F', 'F'},
    };
    for (const auto& bytes : cases) {
        MpegFrameHeader h;
        EXPECT_FALSE(MpegFrameHeader::Parse(bytes, &h))
            << std::hex << (int)bytes[1] << " " << (int)bytes[2] << " " << (int)bytes[3];
    }
}

TEST_F(MpegCoreTest, LameFilesDecodeSampleForSampleAsMpg123Does) {
    std::string mpeg25 = Mp3(8000, 1, 1.3);
    std::string mpeg1 = Mp3(44100, 2, 1.1);
    CoreResult probe25 = DecodeWithCore(mpeg25), probe1 = DecodeWithCore(mpeg1);
    EXPECT_EQ(probe25.start.header.version, MpegFrameHeader::kMpeg25);
    EXPECT_EQ(probe1.start.header.version, MpegFrameHeader::kMpeg1);
    ExpectDecodesAsMpg123(mpeg25);
    ExpectDecodesAsMpg123(mpeg1);
    // Gapless: the encoder's delay and padding are gone, so exactly the tone's samples remain.
    EXPECT_EQ(probe25.pcm.size(), (size_t)(1.3 * 8000) * 2);
    EXPECT_EQ(probe1.pcm.size(), (size_t)(1.1 * 44100) * 4);
    // Fed a byte at a time, or all at once, the decode is the same.
    EXPECT_TRUE(DecodeWithCore(mpeg25, 1).pcm == probe25.pcm);
    EXPECT_TRUE(DecodeWithCore(mpeg1, mpeg1.size()).pcm == probe1.pcm);
}

TEST_F(MpegCoreTest, EveryVersionAndLayerIsTaken) {
    struct Case {
        const char* name;
        uint8_t header[4];
    } cases[] = {
        {"MPEG-1 Layer I", {0xFF, 0xFF, 0x40, 0xC0}},
        {"MPEG-1 Layer II", {0xFF, 0xFD, 0x80, 0xC0}},
        {"MPEG-1 Layer II stereo", {0xFF, 0xFD, 0x84, 0x00}},
        {"MPEG-1 Layer III", {0xFF, 0xFB, 0x90, 0xC0}},
        {"MPEG-2 Layer I", {0xFF, 0xF7, 0x80, 0xC0}},
        {"MPEG-2 Layer II", {0xFF, 0xF5, 0x80, 0xC0}},
        {"MPEG-2 Layer III", {0xFF, 0xF3, 0x80, 0xC0}},
        {"MPEG-2.5 Layer III", {0xFF, 0xE3, 0x48, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stream = mpegfiles::SilentFrames(c.header, 20);
        ASSERT_FALSE(stream.empty());
        ExpectDecodesAsMpg123(stream);
        CoreResult core = DecodeWithCore(stream);
        MpegFrameHeader h;
        MpegFrameHeader::Parse(c.header, &h);
        EXPECT_EQ(core.pcm.size(), 20u * h.SamplesPerFrame() * h.Channels() * 2);
    }
}

std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = (char)(random() & 0xFF);
    return bytes;
}

TEST_F(MpegCoreTest, TagsAndJunkBeforeTheFirstFrameAreSkipped) {
    std::string mp3 = Mp3(8000, 1, 0.5);
    std::string plain = DecodeWithCore(mp3).pcm;
    ASSERT_FALSE(plain.empty());
    // Junk that holds lone frame syncs, none of them starting a run.
    std::string junk = "junk\xFF\xFB\x90\x64junk\xFF\xE3\x48\xC0 and more";
    struct Case {
        const char* name;
        std::string prefix;
    } cases[] = {
        {"a 3 MB ID3v2 tag", mpegfiles::Id3v2Tag(3u << 20)},
        {"a tag with a footer", mpegfiles::Id3v2Tag(100, true)},
        {"a tag with an extended header and no footer", mpegfiles::Id3v2Tag(100, false, true)},
        {"an extended header and a footer", mpegfiles::Id3v2Tag(300, true, true)},
        {"two tags", mpegfiles::Id3v2Tag(50) + mpegfiles::Id3v2Tag(70)},
        {"junk", junk},
        {"a tag, then junk", mpegfiles::Id3v2Tag(2000) + junk},
        {"60 KB of zeros", std::string(60000, '\0')},
        {"70 KB of junk", std::string(70 * 1024, 'j')},
        {"1 MB of random bytes", RandomBytes(1 << 20, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.prefix + mp3;
        CoreResult core = DecodeWithCore(file);
        ASSERT_EQ(core.probe, S_OK);
        EXPECT_EQ(core.start.offset, c.prefix.size());
        EXPECT_TRUE(core.pcm == plain);
    }
    EXPECT_EQ(DecodeWithCore(mpegfiles::Id3v2Tag(3u << 20) + mp3).pcm.size(), plain.size());
    ExpectDecodesAsMpg123(mpegfiles::Id3v2Tag(2000) + junk + mp3);
}

TEST_F(MpegCoreTest, FramesThatSwitchChannelModesAreOneStream) {
    std::string pcm = mpegfiles::Tone16(1.0, 44100, 2);
    std::string mp3 =
        mpegfiles::LameEncode(Root(), fixtures::WavBytes(pcm, 44100, 2, 16), "-m j -b 128");
    ASSERT_FALSE(mp3.empty());
    std::vector<size_t> frames = mpegfiles::FrameOffsets(mp3);
    ASSERT_GT(frames.size(), 10u);
    std::string mixed = mpegfiles::MixedModes(mp3);
    ASSERT_EQ(mpegfiles::ChannelMode(mixed, frames[1]), 0) << "the first audio frame is stereo";
    ASSERT_EQ(mpegfiles::ChannelMode(mixed, frames[2]), 1);
    {
        SCOPED_TRACE("stereo and joint stereo frames mixed");
        ExpectDecodesAsMpg123(mixed);
        EXPECT_EQ(DecodeWithCore(mixed).start.offset, 0u);
    }
    {
        SCOPED_TRACE("an Info frame marked stereo before joint stereo audio");
        std::string file = mpegfiles::InfoFrameMarkedStereo(mp3);
        ExpectDecodesAsMpg123(file);
        CoreResult core = DecodeWithCore(file);
        EXPECT_EQ(core.start.offset, 0u) << "the Info frame was skipped";
        // The encoder's delay and padding are trimmed: exactly the tone's samples remain.
        EXPECT_EQ(core.pcm.size(), pcm.size());
    }
    {
        SCOPED_TRACE("stereo, joint stereo and dual channel frames of silence");
        const uint8_t stereo[4] = {0xFF, 0xFD, 0x84, 0x00}, joint[4] = {0xFF, 0xFD, 0x84, 0x40},
                      dual[4] = {0xFF, 0xFD, 0x84, 0x80};
        std::string stream;
        for (int i = 0; i < 4; ++i)
            stream += mpegfiles::SilentFrames(stereo, 1) + mpegfiles::SilentFrames(joint, 1) +
                      mpegfiles::SilentFrames(dual, 1);
        ExpectDecodesAsMpg123(stream);
    }
}

TEST_F(MpegCoreTest, StreamsOfOneOrTwoFramesDecode) {
    std::string wav = fixtures::WavBytes(mpegfiles::Tone16(0.5, 44100, 2), 44100, 2, 16);
    // -t: no Info frame, every frame is sound.
    std::string plain = mpegfiles::LameEncode(Root(), wav, "-t -b 128");
    std::string tagged = mpegfiles::LameEncode(Root(), wav, "-b 128");
    std::vector<size_t> frames = mpegfiles::FrameOffsets(plain), tagFrames =
                                                                     mpegfiles::FrameOffsets(tagged);
    ASSERT_GT(frames.size(), 3u);
    ASSERT_GT(tagFrames.size(), 3u);
    const std::string one = plain.substr(0, frames[1]), two = plain.substr(0, frames[2]);
    const std::string id3v1 = "TAG" + std::string(125, ' ');
    {
        SCOPED_TRACE("two frames");
        ExpectDecodesAsMpg123(two);
    }
    {
        SCOPED_TRACE("an Info frame and one frame of sound");
        ExpectDecodesAsMpg123(tagged.substr(0, tagFrames[2]));
    }
    {
        SCOPED_TRACE("two frames between an ID3v2 and an ID3v1 tag");
        ExpectDecodesAsMpg123(mpegfiles::Id3v2Tag(500) + two + id3v1);
    }
    // mpg123 waits for a second header before it plays the first frame, so a lone frame plays
    // there as nothing; the frame's sound is what a longer stream begins with.
    mpegfiles::Decoded longer = mpegfiles::Mpg123Decode(Root(), two);
    ASSERT_TRUE(longer.ok);
    const std::string firstFrame = longer.pcm.substr(0, 1152 * 4);
    for (const std::string& file : {one, mpegfiles::Id3v2Tag(40) + one, one + id3v1}) {
        SCOPED_TRACE(file.size());
        CoreResult core = DecodeWithCore(file);
        ASSERT_EQ(core.probe, S_OK);
        EXPECT_EQ(core.start.frames, 1);
        EXPECT_TRUE(core.pcm == firstFrame) << core.pcm.size() << " bytes";
        // Fed a byte at a time, the same.
        EXPECT_TRUE(DecodeWithCore(file, 1).pcm == firstFrame);
    }
    const uint8_t layer2[4] = {0xFF, 0xFD, 0x84, 0xC0};
    CoreResult silence = DecodeWithCore(mpegfiles::SilentFrames(layer2, 1));
    EXPECT_EQ(silence.probe, S_OK);
    EXPECT_EQ(silence.pcm, std::string(1152 * 2, '\0'));
}

TEST_F(MpegCoreTest, FreeFormatStreamsDecodeAsMpg123Does) {
    struct Case {
        const char* name;
        unsigned rate, channels;
        const char* args;
    } cases[] = {
        {"MPEG-1 at 400 kbit/s", 44100, 2, "--freeformat -b 400"},
        {"MPEG-2 at 100 kbit/s", 22050, 1, "--freeformat -b 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string wav = fixtures::WavBytes(mpegfiles::Tone16(0.7, c.rate, c.channels), c.rate,
                                             (uint16_t)c.channels, 16);
        std::string mp3 = mpegfiles::LameEncode(Root(), wav, c.args);
        ASSERT_GT(mp3.size(), 4u);
        ASSERT_EQ((uint8_t)mp3[2] >> 4, 0) << "lame wrote no free-format stream";
        ExpectDecodesAsMpg123(mp3);
        CoreResult core = DecodeWithCore(mp3);
        EXPECT_TRUE(core.start.header.FreeFormat());
        EXPECT_EQ(core.pcm.size(), (size_t)(0.7 * c.rate) * c.channels * 2);
        ExpectDecodesAsMpg123(mpegfiles::Id3v2Tag(1000) + mp3);
        // Behind junk, a free-format stream cannot be told from data that repeats.
        EXPECT_EQ(DecodeWithCore("junk" + mp3).probe, VFW_E_UNSUPPORTED_STREAM);
    }
}

// Bytes with frame syncs in them, even pairs of frames where one says the next should be, but
// nowhere three frames in a row.
std::string SyncsWithoutARun(size_t size) {
    std::mt19937 random(12);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = (char)(random() & 0xFF);
        if ((uint8_t)b == 0xFF)
            b = 0x7F;
    }
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64}; // 417-byte frames
    for (size_t at = 100; at + 2 * 417 + 4 < size; at += 1500) {
        std::memcpy(&bytes[at], header, 4);
        std::memcpy(&bytes[at + 417], header, 4);
    }
    return bytes;
}

TEST_F(MpegCoreTest, WhatHoldsNoRunOfThreeFramesIsRefused) {
    std::string mp3 = Mp3(8000, 1, 0.5);
    MpegFrameHeader first;
    ASSERT_TRUE(MpegFrameHeader::Parse(reinterpret_cast<const uint8_t*>(mp3.data()), &first));
    size_t frame = first.FrameLength();
    uint8_t mono44[4] = {0xFF, 0xFB, 0x90, 0xC4};
    uint8_t stereo44[4] = {0xFF, 0xFB, 0x90, 0x04};
    uint8_t stereo48[4] = {0xFF, 0xFB, 0x94, 0x04};
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"three bytes", "\xFF\xFB\x90"},
        {"an 8-bit WAV", fixtures::WavBytes(fixtures::Tone(8000, 440, 127))},
        {"a 16-bit stereo WAV",
         fixtures::WavBytes(mpegfiles::Tone16(0.5, 44100, 2, 300), 44100, 2, 16)},
        {"random bytes with frame syncs", SyncsWithoutARun(200000)},
        {"a steady tone whose samples hold free-format headers",
         fixtures::WavBytes(mpegfiles::Tone16(0.5, 44100, 2, 300), 44100, 2, 16).substr(44)},
        {"4 MB of random bytes", RandomBytes(4 << 20, 3)},
        {"a text", Repeated("A page that says hello, in plain text.\n", 2000)},
        {"two frames and a broken third header", mp3.substr(0, 2 * frame) + "\xFF\x00\x00\x00"},
        {"a frame cut by the end", mp3.substr(0, frame - 1)},
        {"one frame, then junk", mp3.substr(0, frame) + "junk"},
        {"junk, then one frame", "junk" + mp3.substr(0, frame)},
        {"only a tag", mpegfiles::Id3v2Tag(4000)},
        {"a tag that claims more than the file", mpegfiles::Id3v2Tag(1u << 20).substr(0, 10) + mp3},
        {"mono changes to stereo",
         mpegfiles::SilentFrames(mono44, 2) + mpegfiles::SilentFrames(stereo44, 2)},
        {"rate changes",
         mpegfiles::SilentFrames(stereo44, 2) + mpegfiles::SilentFrames(stereo48, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeWithCore(c.bytes).probe, VFW_E_UNSUPPORTED_STREAM);
    }
}

TEST_F(MpegCoreTest, ATruncatedStreamDecodesWhatItHolds) {
    std::string mp3 = Mp3(44100, 2, 1.0);
    MpegFrameHeader first;
    ASSERT_TRUE(MpegFrameHeader::Parse(reinterpret_cast<const uint8_t*>(mp3.data()), &first));
    size_t frame = first.FrameLength();
    struct Case {
        const char* name;
        size_t keep;
    } cases[] = {
        {"in the third frame's header", 2 * frame + 4},
        {"in the middle of the third frame", 2 * frame + frame / 2},
        {"in the middle of the stream", mp3.size() / 2 + 7},
        {"a byte short", mp3.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDecodesAsMpg123(mp3.substr(0, c.keep));
    }
}

TEST_F(MpegCoreTest, TheOutputFormatStaysTheFirstFramesWhenTheStreamChangesIt) {
    std::string first = Mp3(44100, 2, 0.5);
    std::string second = Mp3(8000, 1, 0.5);
    CoreResult alone = DecodeWithCore(first);
    CoreResult joined = DecodeWithCore(first + second);
    ASSERT_EQ(joined.probe, S_OK);
    EXPECT_EQ(joined.decode, S_OK);
    EXPECT_EQ(joined.start.header.rate, 44100u);
    EXPECT_EQ(joined.pcm.size() % 4, 0u);
    EXPECT_GT(joined.pcm.size(), alone.pcm.size());
    EXPECT_TRUE(joined.pcm.compare(0, alone.pcm.size(), alone.pcm) == 0);
}

TEST(MpegDecoderTest, SetupFailuresAreResultsNotCrashes) {
    MpegDecoder decoder;
    uint8_t buffer[64];
    size_t written = 1;
    EXPECT_EQ(decoder.Read(buffer, sizeof buffer, &written), E_UNEXPECTED);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(decoder.Feed(buffer, sizeof buffer), E_UNEXPECTED);
    EXPECT_EQ(decoder.Open(44100, 2, "no-such-decoder"), E_INVALIDARG);
    EXPECT_EQ(decoder.Open(7, 2), E_INVALIDARG);
    EXPECT_EQ(decoder.Open(44100, 0), E_INVALIDARG);
    EXPECT_EQ(decoder.Open(44100, 3), E_INVALIDARG);
    ASSERT_EQ(decoder.Open(44100, 2), S_OK);
    EXPECT_EQ(decoder.Open(44100, 2), E_UNEXPECTED);
    decoder.EndOfInput();
    EXPECT_EQ(decoder.Feed(buffer, sizeof buffer), E_UNEXPECTED);
    EXPECT_EQ(decoder.Read(buffer, sizeof buffer, &written), S_FALSE);
    EXPECT_TRUE(decoder.Finished());
    decoder.Close();
    EXPECT_EQ(decoder.Open(8000, 1), S_OK);
}

TEST_F(MpegCoreTest, AStreamThatTurnsToGarbageFailsAfterWhatDecoded) {
    std::string mp3 = Mp3(44100, 2, 1.0);
    std::string head = mp3.substr(0, mp3.size() / 2);
    std::string garbage(300000, '\0');
    std::mt19937 random(5);
    for (char& b : garbage)
        b = (char)(random() % 0xFF);
    CoreResult core = DecodeWithCore(head + garbage);
    ASSERT_EQ(core.probe, S_OK);
    EXPECT_GT(core.pcm.size(), 0u);
    EXPECT_EQ(core.decode, VFW_E_INVALID_FILE_FORMAT);
}

} // namespace
