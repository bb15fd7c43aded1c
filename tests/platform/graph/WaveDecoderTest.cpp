// Coded WAVE files, made with sox as recorded speech is kept, played through the graph to the
// collecting renderer: the WAVE decoder's PCM must be what sox decodes from the same file.
#include "GraphTestSupport.h"

#include "fixtures/Sound.h"

#include "graph/filters/WaveDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace graphtest;

struct Coded {
    const char* encoding; // sox's -e
    unsigned rate, channels;
    WORD tag;
};

class WaveDecoderTest : public testsupport::TempRootTest {
protected:
    RendererRegistration m_renderer;

    // A sweep of `seconds` (the channels apart), coded by sox; empty when sox fails.
    std::string SoxFile(const Coded& c, double seconds = 1.3) {
        const std::string out = RootPath("coded.wav");
        std::string synth = c.channels == 1 ? "sine 300-3000" : "sine 300-3000 sine 900-600";
        std::string command = "sox -n -r " + std::to_string(c.rate) + " -c " +
                              std::to_string(c.channels) + " -e " + c.encoding + " '" + out +
                              "' synth " + std::to_string(seconds) + " " + synth +
                              " vol 0.7 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return "";
        return testsupport::ReadFileBytes(out);
    }
    // What sox decodes from a file: 16-bit little-endian PCM.
    std::string SoxDecode(const std::string& file) {
        const std::string in = RootPath("decode-in.wav"), out = RootPath("decode-out.raw");
        if (!testsupport::WriteFileBytes(in, file))
            return "";
        std::string command =
            "sox '" + in + "' -t raw -e signed-integer -b 16 -L '" + out + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return "";
        return testsupport::ReadFileBytes(out);
    }
    // Renders and plays the file to the collecting renderer; what it received.
    std::string Play(const std::string& file, WAVEFORMATEXTENSIBLE* format,
                     std::vector<std::u16string>* filters = nullptr) {
        Playback playback(file);
        EXPECT_EQ(playback.Render(), S_OK);
        CollectingRenderer* renderer = CollectingRenderer::Last();
        if (renderer == nullptr)
            return "<no renderer>";
        platform::graph::filters::MediaType type = renderer->ConnectionType();
        EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
        std::memset(format, 0, sizeof *format);
        std::memcpy(format, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof *format));
        if (filters != nullptr)
            *filters = playback.FilterNames();
        EXPECT_EQ(playback.control->Run(), S_OK);
        EXPECT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000));
        playback.control->Stop();
        return renderer->Received();
    }
};

TEST_F(WaveDecoderTest, CodedFilesPlayAsSoxDecodesThem) {
    const Coded cases[] = {
        {"u-law", 8000, 1, WAVE_FORMAT_MULAW},
        {"a-law", 8000, 1, WAVE_FORMAT_ALAW},
        {"ima-adpcm", 8000, 1, WAVE_FORMAT_IMA_ADPCM},
        {"ms-adpcm", 8000, 1, WAVE_FORMAT_ADPCM},
        {"gsm-full-rate", 8000, 1, WAVE_FORMAT_GSM610},
        {"u-law", 16000, 2, WAVE_FORMAT_MULAW},
        {"a-law", 22050, 1, WAVE_FORMAT_ALAW},
        {"ima-adpcm", 44100, 2, WAVE_FORMAT_IMA_ADPCM},
        {"ms-adpcm", 22050, 2, WAVE_FORMAT_ADPCM},
    };
    for (const Coded& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.encoding << " " << c.rate << " Hz, " << c.channels
                                          << " channel(s)");
        std::string file = SoxFile(c);
        ASSERT_GT(file.size(), 44u) << "sox made no file";
        ASSERT_EQ(fixtures::LittleEndianAt(file, 20, 2), c.tag);
        std::string reference = SoxDecode(file);
        ASSERT_FALSE(reference.empty());
        WAVEFORMATEXTENSIBLE format;
        std::vector<std::u16string> filters;
        std::string pcm = Play(file, &format, &filters);
        EXPECT_EQ(format.Format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.Format.nChannels, c.channels);
        EXPECT_EQ(format.Format.nSamplesPerSec, c.rate);
        EXPECT_EQ(format.Format.wBitsPerSample, 16);
        EXPECT_EQ(format.Format.nBlockAlign, 2 * c.channels);
        EXPECT_EQ(pcm.size(), reference.size());
        EXPECT_TRUE(pcm == reference) << "the samples differ";
        EXPECT_NE(std::find(filters.begin(), filters.end(), u"WAVE Decoder"), filters.end());
    }
}

TEST_F(WaveDecoderTest, AStopInTheMiddleAndARunPlayTheFileAgainFromItsStart) {
    std::string file = SoxFile({"ima-adpcm", 22050, 2, WAVE_FORMAT_IMA_ADPCM}, 2.0);
    const std::string reference = SoxDecode(file);
    ASSERT_FALSE(reference.empty());
    Playback playback(file);
    ASSERT_EQ(playback.Render(), S_OK);
    CollectingRenderer* renderer = CollectingRenderer::Last();
    ASSERT_NE(renderer, nullptr);
    renderer->holdReceive = true;
    ASSERT_EQ(playback.control->Run(), S_OK);
    ASSERT_TRUE(renderer->WaitUntilHeld(5000));
    EXPECT_EQ(playback.control->Stop(), S_OK);
    // The renderer may stop first and refuse the push, which the decoder then ends.
    const size_t first = renderer->Received().size();
    const int ends = renderer->EndOfStreams();
    EXPECT_LT(first, reference.size());
    renderer->holdReceive = false;
    ASSERT_EQ(playback.control->Run(), S_OK);
    EXPECT_TRUE(playback.WaitForEvent(EC_COMPLETE, 5000));
    playback.control->Stop();
    const std::string received = renderer->Received();
    ASSERT_EQ(received.size(), first + reference.size());
    EXPECT_TRUE(received.compare(first, std::string::npos, reference) == 0) << "the samples differ";
    EXPECT_EQ(renderer->EndOfStreams(), ends + 1);
}

// The offset of the data chunk's body in a WAV file, and its stated size.
size_t DataChunk(const std::string& file, size_t* size) {
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t length = fixtures::LittleEndianAt(file, at + 4, 4);
        if (file.compare(at, 4, "data") == 0) {
            *size = length;
            return at + 8;
        }
        at += 8 + length + (length & 1);
    }
    return 0;
}

TEST_F(WaveDecoderTest, ABlockCutByTheEndOfTheDataIsNotPlayed) {
    const struct {
        Coded coded;
        size_t block, samplesPerBlock;
    } cases[] = {
        {{"ima-adpcm", 8000, 1, WAVE_FORMAT_IMA_ADPCM}, 256, 505},
        {{"ms-adpcm", 8000, 1, WAVE_FORMAT_ADPCM}, 256, 500},
        {{"gsm-full-rate", 8000, 1, WAVE_FORMAT_GSM610}, 65, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coded.encoding);
        std::string file = SoxFile(c.coded, 1.0);
        size_t size = 0;
        const size_t body = DataChunk(file, &size);
        ASSERT_GT(body, 0u);
        ASSERT_GT(size, 3 * c.block);
        // The file ends 10 bytes into a block.
        const size_t whole = size / c.block - 1;
        std::string cut = file.substr(0, body + whole * c.block + 10);
        const std::string reference = SoxDecode(file);
        WAVEFORMATEXTENSIBLE format;
        std::string pcm = Play(cut, &format);
        EXPECT_EQ(pcm.size(), whole * c.samplesPerBlock * 2);
        EXPECT_TRUE(reference.compare(0, pcm.size(), pcm) == 0) << "the samples differ";
    }
}

TEST_F(WaveDecoderTest, WhatNoDecoderTakesFailsRenderAndLeavesTheSourceAlone) {
    std::string mulaw = SoxFile({"u-law", 8000, 1, WAVE_FORMAT_MULAW});
    std::string ima = SoxFile({"ima-adpcm", 8000, 1, WAVE_FORMAT_IMA_ADPCM});
    ASSERT_GT(mulaw.size(), 60u);
    ASSERT_GT(ima.size(), 60u);
    auto patched = [](std::string file, size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = (char)((value >> (8 * i)) & 0xFF);
        return file;
    };
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"µ-law of 16 bits", patched(mulaw, 34, 16, 2)},
        {"µ-law blocks of two bytes for one channel", patched(mulaw, 32, 2, 2)},
        {"IMA ADPCM blocks too short for their headers", patched(ima, 32, 4, 2)},
        {"IMA ADPCM of 3 bits", patched(ima, 34, 3, 2)},
        {"G.723 ADPCM", patched(mulaw, 20, 0x0014, 2)},
        {"µ-law with no channels", patched(mulaw, 22, 0, 2)},
        {"µ-law cut before its data", mulaw.substr(0, 40)},
    };
    for (const Case& c : cases) {
        Playback playback(c.file);
        EXPECT_EQ(playback.Render(), VFW_E_CANNOT_RENDER) << c.what;
        EXPECT_FALSE(playback.SourceConnected()) << c.what;
        EXPECT_EQ(playback.FilterNames().size(), 1u) << c.what;
    }
}

} // namespace
