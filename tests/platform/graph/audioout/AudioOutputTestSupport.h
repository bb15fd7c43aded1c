// What the audio output tests share: formats made as a stream describes them, sound bytes
// that show any reordering or loss, outputs opened from a setting of the test's own, and the
// WAV file the file output should write.
#pragma once

#include "graph/audioout/AudioOutput.h"
#include "platform/winmm/WinmmTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace audiotest {

using winmmtest::ScopedEnv;

inline void PutDword(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back((char)(value >> (8 * i)));
}

inline std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

// A WAVEFORMATEX for `tag` (PCM or IEEE float), its block align and byte rate consistent.
inline WAVEFORMATEX Wave(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = tag;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    wave.wBitsPerSample = bits;
    wave.nBlockAlign = (WORD)(channels * bits / 8);
    wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
    return wave;
}

inline WAVEFORMATEXTENSIBLE Extensible(const GUID& sub, WORD channels, DWORD rate, WORD bits,
                                       WORD validBits, DWORD mask) {
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format = Wave(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
    wave.Format.cbSize = 22;
    wave.Samples.wValidBitsPerSample = validBits;
    wave.dwChannelMask = mask;
    wave.SubFormat = sub;
    return wave;
}

template <class Block>
platform::graph::audioout::AudioFormat FormatOf(const Block& block, ULONG size = sizeof(Block)) {
    platform::graph::audioout::AudioFormat format;
    EXPECT_EQ(S_OK, platform::graph::audioout::AudioFormat::FromWave(
                        reinterpret_cast<const BYTE*>(&block), size, &format));
    return format;
}

// `frames` frames whose bytes count on from `first`, so a frame lost, doubled or moved shows.
inline std::string Sound(const platform::graph::audioout::AudioFormat& format, size_t frames,
                         unsigned first = 0) {
    std::string sound(frames * format.blockAlign, '\0');
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = (char)((first + i * 7 + i / 251) & 0xFF);
    return sound;
}

// The WAV file a file output writes for `fmtChunk` and `data`.
inline std::string WavFile(const std::string& fmtChunk, const std::string& data) {
    std::string file = "RIFF";
    size_t pad = data.size() % 2;
    PutDword(file, (uint32_t)(4 + 8 + fmtChunk.size() + 8 + data.size() + pad));
    file += "WAVEfmt ";
    PutDword(file, (uint32_t)fmtChunk.size());
    file += fmtChunk;
    file += "data";
    PutDword(file, (uint32_t)data.size());
    file += data;
    if (pad)
        file.push_back('\0');
    return file;
}

// Equal bytes; otherwise the sizes and where they first differ (not the bytes themselves).
inline ::testing::AssertionResult SameBytes(const std::string& expected,
                                            const std::string& actual) {
    if (expected == actual)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got "
                                         << actual.size() << ", first difference at byte " << at;
}

// Opens the output `setting` names.
inline HRESULT OpenWith(const std::string& setting,
                        const platform::graph::audioout::AudioFormat& format,
                        std::unique_ptr<platform::graph::audioout::AudioOutput>* output) {
    ScopedEnv env("SONAVEL_WAVEOUT", setting);
    return platform::graph::audioout::OpenAudioOutput(format, output);
}

inline HRESULT WriteAll(platform::graph::audioout::AudioOutput& output, const std::string& sound) {
    return output.Write(reinterpret_cast<const BYTE*>(sound.data()), (ULONG)sound.size());
}

} // namespace audiotest
