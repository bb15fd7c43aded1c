#include "GraphTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace graphtest;

std::string clean(const std::string& pcm) {
    return MakeWav(WavSpec{}, pcm);
}

class WaveParserTest : public testsupport::TempRootTest {
protected:
    RendererRegistration m_renderer;

    // Renders and plays the file to the collecting renderer; what it received.
    std::string Play(const std::string& file, WAVEFORMATEXTENSIBLE* format = nullptr,
                     GUID* subtype = nullptr) {
        Playback playback(file);
        EXPECT_EQ(playback.Render(), S_OK);
        CollectingRenderer* renderer = CollectingRenderer::Last();
        if (renderer == nullptr)
            return "<no renderer>";
        platform::graph::filters::MediaType type = renderer->ConnectionType();
        if (format != nullptr) {
            std::memset(format, 0, sizeof *format);
            std::memcpy(format, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof *format));
        }
        if (subtype != nullptr)
            *subtype = type.subtype;
        EXPECT_EQ(playback.control->Run(), S_OK);
        EXPECT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000));
        playback.control->Stop();
        return renderer->Received();
    }
};

TEST_F(WaveParserTest, PlainFormatsPlayTheirDataExactly) {
    struct Case {
        const char* what;
        WavSpec spec;
        GUID subtype;
    };
    const Case cases[] = {
        {"8-bit 8 kHz mono", {WAVE_FORMAT_PCM, 1, 8000, 8}, MEDIASUBTYPE_PCM},
        {"16-bit 44.1 kHz stereo", {WAVE_FORMAT_PCM, 2, 44100, 16}, MEDIASUBTYPE_PCM},
        {"24-bit 48 kHz stereo", {WAVE_FORMAT_PCM, 2, 48000, 24}, MEDIASUBTYPE_PCM},
        {"32-bit 96 kHz mono", {WAVE_FORMAT_PCM, 1, 96000, 32}, MEDIASUBTYPE_PCM},
        {"float 22.05 kHz stereo", {WAVE_FORMAT_IEEE_FLOAT, 2, 22050, 32}, MEDIASUBTYPE_IEEE_FLOAT},
        {"double 11025 Hz mono", {WAVE_FORMAT_IEEE_FLOAT, 1, 11025, 64}, MEDIASUBTYPE_IEEE_FLOAT},
        {"16-bit 7 Hz in 3 channels", {WAVE_FORMAT_PCM, 3, 7, 16}, MEDIASUBTYPE_PCM},
    };
    for (const Case& c : cases) {
        WORD block = static_cast<WORD>(c.spec.channels * c.spec.bits / 8);
        std::string pcm = PcmPattern(block * 30011u); // more than one read, not a whole number
        WAVEFORMATEXTENSIBLE format;
        GUID subtype;
        EXPECT_EQ(Play(MakeWav(c.spec, pcm), &format, &subtype), pcm) << c.what;
        EXPECT_EQ(subtype, c.subtype) << c.what;
        EXPECT_EQ(format.Format.nChannels, c.spec.channels) << c.what;
        EXPECT_EQ(format.Format.nSamplesPerSec, c.spec.rate) << c.what;
        EXPECT_EQ(format.Format.wBitsPerSample, c.spec.bits) << c.what;
        EXPECT_EQ(format.Format.nBlockAlign, block) << c.what;
        EXPECT_EQ(format.Format.nAvgBytesPerSec, c.spec.rate * block) << c.what;
        // Plain for one or two channels, extensible for more.
        EXPECT_EQ(format.Format.wFormatTag,
                  c.spec.channels <= 2 ? c.spec.tag : WAVE_FORMAT_EXTENSIBLE)
            << c.what;
    }
}

TEST_F(WaveParserTest, ExtensibleFormatsAreTaken) {
    struct Case {
        const char* what;
        WavSpec spec;
        WORD expectedTag;
    };
    const Case cases[] = {
        {"extensible 16-bit stereo becomes plain",
         {WAVE_FORMAT_EXTENSIBLE, 2, 44100, 16, 16, KSDATAFORMAT_SUBTYPE_PCM, 3},
         WAVE_FORMAT_PCM},
        {"extensible float mono becomes plain",
         {WAVE_FORMAT_EXTENSIBLE, 1, 48000, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 4},
         WAVE_FORMAT_IEEE_FLOAT},
        {"20 valid bits in 24 stay extensible",
         {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24, 20, KSDATAFORMAT_SUBTYPE_PCM, 3},
         WAVE_FORMAT_EXTENSIBLE},
        {"six channels stay extensible",
         {WAVE_FORMAT_EXTENSIBLE, 6, 48000, 16, 16, KSDATAFORMAT_SUBTYPE_PCM, 0x3F},
         WAVE_FORMAT_EXTENSIBLE},
    };
    for (const Case& c : cases) {
        std::string pcm = PcmPattern(c.spec.channels * c.spec.bits / 8 * 5000u);
        WAVEFORMATEXTENSIBLE format;
        EXPECT_EQ(Play(MakeWav(c.spec, pcm), &format), pcm) << c.what;
        EXPECT_EQ(format.Format.wFormatTag, c.expectedTag) << c.what;
        if (c.expectedTag == WAVE_FORMAT_EXTENSIBLE) {
            EXPECT_EQ(format.Format.cbSize, 22) << c.what;
            EXPECT_EQ(format.Samples.wValidBitsPerSample, c.spec.validBits) << c.what;
            EXPECT_EQ(format.dwChannelMask, c.spec.channelMask) << c.what;
            EXPECT_EQ(format.SubFormat, c.spec.subFormat) << c.what;
        }
    }
}

TEST_F(WaveParserTest, OddFilesPlayWhatTheyHold) {
    const WavSpec stereo{WAVE_FORMAT_PCM, 2, 44100, 16};
    std::string pcm = PcmPattern(40000);
    std::string clean = MakeWav(stereo, pcm);
    std::string longData = clean.substr(0, 36) + Chunk("data", pcm, 1000000).substr(0, 8 + pcm.size());
    std::string lyingRiff = clean;
    lyingRiff[4] = lyingRiff[5] = lyingRiff[6] = lyingRiff[7] = '\x10'; // far past the end
    std::string cutFrame = clean.substr(0, clean.size() - 3); // ends inside a block
    std::string chunks = Chunk("LIST", "INFOISFT\x05\0\0\0odd!!") + Chunk("fact", "\x10\0\0\0") +
                         Chunk("pad ", "x");
    struct Case {
        const char* what;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"unknown chunks with pad bytes before the data", MakeWav(stereo, pcm, chunks), pcm},
        {"data size past the end", longData, pcm},
        {"RIFF size past the end", lyingRiff, pcm},
        {"the last block cut", cutFrame, pcm.substr(0, pcm.size() - 4)},
        {"chunks after the data", clean + Chunk("LIST", "trailing"), pcm},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Play(c.file), c.expected) << c.what;
}

TEST_F(WaveParserTest, BadInputFailsRenderAndLeavesTheSourceAlone) {
    const std::string pcm = PcmPattern(4000);
    auto withTag = [&](WORD tag, WORD bits) { return MakeWav(WavSpec{tag, 1, 8000, bits}, pcm); };
    std::string noFormat = "RIFF\x20\0\0\0WAVE" + Chunk("data", pcm);
    std::string dataFirst = "RIFF\x20\0\0\0WAVE" + Chunk("data", pcm) +
                            MakeWav(WavSpec{}, pcm).substr(12, 24);
    std::string mp3Like = std::string("ID3\x03\0\0\0\0\0\0", 10) + PcmPattern(3000, 9);
    std::string shortFormat = "RIFF\x20\0\0\0WAVE" + Chunk("fmt ", std::string(10, '\1')) +
                              Chunk("data", pcm);
    std::string extensibleOther = MakeWav(
        WavSpec{WAVE_FORMAT_EXTENSIBLE, 2, 8000, 16, 16, MEDIASUBTYPE_MP3, 3}, pcm);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"empty", ""},
        {"a RIFF header cut short", clean(pcm).substr(0, 10)},
        {"cut inside the fmt chunk", clean(pcm).substr(0, 30)},
        {"cut before the data", clean(pcm).substr(0, 44)},
        {"not RIFF", "RIFX" + clean(pcm).substr(4)},
        {"RIFF but not WAVE", "RIFF\x20\0\0\0AVI " + clean(pcm).substr(12)},
        {"no fmt chunk", noFormat},
        {"data before fmt", dataFirst},
        {"a fmt chunk too short", shortFormat},
        {"no channels", MakeWav(WavSpec{WAVE_FORMAT_PCM, 0, 8000, 8}, pcm)},
        {"no rate", MakeWav(WavSpec{WAVE_FORMAT_PCM, 1, 0, 8}, pcm)},
        {"zero-length data", MakeWav(WavSpec{}, "")},
        {"data smaller than one block", MakeWav(WavSpec{WAVE_FORMAT_PCM, 2, 8000, 16}, "abc")},
        {"12-bit PCM", withTag(WAVE_FORMAT_PCM, 12)},
        {"16-bit float", withTag(WAVE_FORMAT_IEEE_FLOAT, 16)},
        // Coded formats go to the WAVE decoder, which takes no blocks of size 0.
        {"MS ADPCM without a block size", withTag(0x0002, 4)},
        {"IMA ADPCM without a block size", withTag(0x0011, 4)},
        {"MPEG in RIFF", withTag(0x0050, 0)},
        {"MP3 in RIFF", withTag(0x0055, 0)},
        {"extensible with a compressed subformat", extensibleOther},
        {"an MP3 offered as WAVE", mp3Like},
        {"random bytes", PcmPattern(10000, 4)},
    };
    for (const Case& c : cases) {
        Playback playback(c.file);
        EXPECT_EQ(playback.Render(), VFW_E_CANNOT_RENDER) << c.what;
        EXPECT_FALSE(playback.SourceConnected()) << c.what;
        EXPECT_EQ(playback.FilterNames().size(), 1u) << c.what;
    }
}

} // namespace
