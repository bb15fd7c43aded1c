#include "AudioOutputTestSupport.h"

#include "graph/VfwErrors.h"

using namespace audiotest;
using platform::graph::audioout::AudioFormat;
using platform::graph::audioout::SampleCoding;

namespace {

struct Accepted {
    const char* name;
    std::string block;
    SampleCoding coding;
    WORD channels;
    DWORD rate;
    WORD blockAlign;
    size_t fmtBytes; // what a WAV file of the stream keeps in its fmt chunk
};

std::string Block(const WAVEFORMATEX& wave, size_t size = sizeof(WAVEFORMATEX)) {
    return Bytes(&wave, size);
}

TEST(AudioFormatTest, ReadsEveryPlayableCoding) {
    const GUID& pcm = KSDATAFORMAT_SUBTYPE_PCM;
    const GUID& ieee = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    WAVEFORMATEXTENSIBLE surround = Extensible(pcm, 6, 48000, 32, 24, 0x3F);
    WAVEFORMATEXTENSIBLE floats = Extensible(ieee, 2, 96000, 32, 32, 0x3);
    const Accepted cases[] = {
        {"8-bit mono", Block(Wave(WAVE_FORMAT_PCM, 1, 8000, 8)), SampleCoding::Unsigned8, 1, 8000,
         1, 16},
        {"16-bit stereo as PCMWAVEFORMAT", Block(Wave(WAVE_FORMAT_PCM, 2, 44100, 16), 16),
         SampleCoding::Signed16, 2, 44100, 4, 16},
        {"24-bit packed", Block(Wave(WAVE_FORMAT_PCM, 2, 48000, 24)), SampleCoding::Signed24, 2,
         48000, 6, 16},
        {"32-bit, odd rate", Block(Wave(WAVE_FORMAT_PCM, 1, 11025, 32)), SampleCoding::Signed32, 1,
         11025, 4, 16},
        {"float", Block(Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32)), SampleCoding::Float32, 2,
         44100, 8, 18},
        {"double", Block(Wave(WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 64)), SampleCoding::Float64, 1,
         22050, 8, 18},
        {"extensible 24 in 32, six channels", Bytes(&surround, sizeof surround),
         SampleCoding::Signed32, 6, 48000, 24, 40},
        {"extensible float", Bytes(&floats, sizeof floats), SampleCoding::Float32, 2, 96000, 8, 40},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFormat format;
        ASSERT_EQ(S_OK, AudioFormat::FromWave(reinterpret_cast<const BYTE*>(c.block.data()),
                                              (ULONG)c.block.size(), &format));
        EXPECT_EQ(c.coding, format.coding);
        EXPECT_EQ(c.channels, format.channels);
        EXPECT_EQ(c.rate, format.rate);
        EXPECT_EQ(c.blockAlign, format.blockAlign);
        ASSERT_EQ(c.fmtBytes, format.waveFormat.size());
        EXPECT_EQ(c.block.substr(0, 16), Bytes(format.waveFormat.data(), 16));
    }
}

TEST(AudioFormatTest, KeepsAnHonestCopyOfWhatTheStreamSaid) {
    // A lying byte rate and a cbSize that claims more than the block holds.
    WAVEFORMATEX wave = Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 8000, 32);
    wave.nAvgBytesPerSec = 12345;
    wave.cbSize = 30;
    AudioFormat format = FormatOf(wave);
    ASSERT_EQ(sizeof(WAVEFORMATEX), format.waveFormat.size());
    WAVEFORMATEX kept;
    std::memcpy(&kept, format.waveFormat.data(), sizeof kept);
    EXPECT_EQ(64000u, kept.nAvgBytesPerSec);
    EXPECT_EQ(0u, kept.cbSize);
}

TEST(AudioFormatTest, RefusesWhatNoOutputCanPlay) {
    auto withTag = [](WORD tag, WORD bits) { return Wave(tag, 1, 8000, bits); };
    WAVEFORMATEX noChannels = Wave(WAVE_FORMAT_PCM, 0, 8000, 16);
    WAVEFORMATEX noRate = Wave(WAVE_FORMAT_PCM, 1, 0, 16);
    WAVEFORMATEX wrongAlign = Wave(WAVE_FORMAT_PCM, 2, 8000, 16);
    wrongAlign.nBlockAlign = 2;
    WAVEFORMATEXTENSIBLE shortExtension = Extensible(KSDATAFORMAT_SUBTYPE_PCM, 2, 8000, 16, 16, 3);
    shortExtension.Format.cbSize = 10;
    WAVEFORMATEXTENSIBLE validPastContainer =
        Extensible(KSDATAFORMAT_SUBTYPE_PCM, 2, 8000, 16, 24, 3);
    WAVEFORMATEXTENSIBLE unknownSub = Extensible(MEDIASUBTYPE_MP3, 2, 8000, 16, 16, 3);
    const struct {
        const char* name;
        std::string block;
    } cases[] = {
        {"ADPCM", Block(withTag(2, 4))},
        {"A-law", Block(withTag(6, 8))},
        {"mu-law", Block(withTag(7, 8))},
        {"MPEG layer 3 inside RIFF", Block(withTag(0x55, 0))},
        {"12-bit PCM", Block(withTag(WAVE_FORMAT_PCM, 12))},
        {"16-bit float", Block(withTag(WAVE_FORMAT_IEEE_FLOAT, 16))},
        {"no channels", Block(noChannels)},
        {"no rate", Block(noRate)},
        {"block align not channels times width", Block(wrongAlign)},
        {"shorter than PCMWAVEFORMAT", Block(Wave(WAVE_FORMAT_PCM, 1, 8000, 8), 14)},
        {"extensible cut to WAVEFORMATEX", Bytes(&unknownSub, sizeof(WAVEFORMATEX))},
        {"extensible with a short extension", Bytes(&shortExtension, sizeof shortExtension)},
        {"valid bits past the container", Bytes(&validPastContainer, sizeof validPastContainer)},
        {"extensible of a compressed coding", Bytes(&unknownSub, sizeof unknownSub)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFormat format;
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED,
                  AudioFormat::FromWave(reinterpret_cast<const BYTE*>(c.block.data()),
                                        (ULONG)c.block.size(), &format));
    }
    AudioFormat format;
    EXPECT_EQ(E_POINTER, AudioFormat::FromWave(nullptr, 18, &format));
}

} // namespace
