#include "winmm/WaveInFile.h"

#include "winmm/MmioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

struct SourceSound {
    WAVEFORMATEX format{};
    std::vector<BYTE> data;
};

// Reads the fmt and data chunks of a RIFF WAVE file.
MMRESULT ReadWav(const std::string& path, SourceSound& sound) {
    MMIOINFO info{};
    HMMIO mmio = MmioOpenPath(path, &info, MMIO_READ);
    if (!mmio)
        return MMSYSERR_BADDEVICEID;
    MMRESULT result = MMSYSERR_ERROR;
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO chunk{};
    if (mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR) {
        chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
        if (mmioDescend(mmio, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR &&
            chunk.cksize >= 16) {
            LONG wanted = (LONG)std::min<DWORD>(chunk.cksize, sizeof(WAVEFORMATEX));
            if (mmioRead(mmio, reinterpret_cast<HPSTR>(&sound.format), wanted) == wanted &&
                mmioAscend(mmio, &chunk, 0) == MMSYSERR_NOERROR) {
                chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
                if (mmioDescend(mmio, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
                    // A file cut short (a recording still being written) gives what it holds.
                    sound.data.resize(chunk.cksize);
                    LONG got = chunk.cksize
                                   ? mmioRead(mmio, reinterpret_cast<HPSTR>(sound.data.data()),
                                              (LONG)chunk.cksize)
                                   : 0;
                    if (got >= 0) {
                        sound.data.resize((size_t)got);
                        result = MMSYSERR_NOERROR;
                    }
                }
            }
        }
    }
    mmioClose(mmio, 0);
    return result;
}

bool IsReadablePcm(const WAVEFORMATEX& format) {
    int bits = format.wBitsPerSample;
    return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels >= 1 &&
           format.nSamplesPerSec > 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
           format.nBlockAlign == format.nChannels * bits / 8;
}

// One sample as a value in [-1, 1).
double Decode(const BYTE* p, int bytes) {
    switch (bytes) {
    case 1:
        return (p[0] - 128) / 128.0;
    case 2:
        return (int16_t)(p[0] | (p[1] << 8)) / 32768.0;
    case 3:
        return (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) /
               2147483648.0;
    default:
        return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                         (uint32_t)p[3] << 24) /
               2147483648.0;
    }
}

void Encode(double value, BYTE* p, int bits) {
    if (bits == 8) {
        long v = std::lround(value * 128.0) + 128;
        p[0] = (BYTE)std::clamp(v, 0L, 255L);
    } else {
        long v = std::clamp(std::lround(value * 32768.0), -32768L, 32767L);
        p[0] = (BYTE)(v & 0xFF);
        p[1] = (BYTE)((v >> 8) & 0xFF);
    }
}

// The sound in the capture format: channels mixed down or copied up, the rate changed by
// linear interpolation, the sample width changed.
std::vector<BYTE> Convert(const SourceSound& source, const WAVEFORMATEX& target) {
    const WAVEFORMATEX& from = source.format;
    if (from.nChannels == target.nChannels && from.nSamplesPerSec == target.nSamplesPerSec &&
        from.wBitsPerSample == target.wBitsPerSample) {
        std::vector<BYTE> same = source.data;
        same.resize(same.size() - same.size() % target.nBlockAlign);
        return same;
    }
    int inBytes = from.wBitsPerSample / 8;
    size_t inFrames = source.data.size() / from.nBlockAlign;
    int outChannels = target.nChannels;
    std::vector<double> frames(inFrames * outChannels);
    for (size_t f = 0; f < inFrames; ++f) {
        const BYTE* frame = source.data.data() + f * from.nBlockAlign;
        for (int c = 0; c < outChannels; ++c) {
            double value;
            if (outChannels == 1) {
                value = 0;
                for (int k = 0; k < from.nChannels; ++k)
                    value += Decode(frame + k * inBytes, inBytes);
                value /= from.nChannels;
            } else {
                value = Decode(frame + std::min(c, from.nChannels - 1) * inBytes, inBytes);
            }
            frames[f * outChannels + c] = value;
        }
    }
    size_t outFrames = (size_t)((double)inFrames * target.nSamplesPerSec / from.nSamplesPerSec);
    std::vector<BYTE> out(outFrames * target.nBlockAlign);
    int outBytes = target.wBitsPerSample / 8;
    double step = (double)from.nSamplesPerSec / target.nSamplesPerSec;
    for (size_t f = 0; f < outFrames; ++f) {
        double at = f * step;
        size_t i = (size_t)at;
        double weight = at - i;
        size_t j = std::min(i + 1, inFrames - 1);
        for (int c = 0; c < outChannels; ++c) {
            double value =
                frames[i * outChannels + c] * (1 - weight) + frames[j * outChannels + c] * weight;
            Encode(value, out.data() + f * target.nBlockAlign + c * outBytes,
                   target.wBitsPerSample);
        }
    }
    return out;
}

} // namespace

WaveInFile::WaveInFile(std::string linuxPath, bool fast)
    : m_path(std::move(linuxPath)), m_fast(fast) {}

bool WaveInFile::Present() {
    return ::access(m_path.c_str(), R_OK) == 0;
}

MMRESULT WaveInFile::Open(const WAVEFORMATEX& format) {
    SourceSound source;
    MMRESULT result = ReadWav(m_path, source);
    if (result != MMSYSERR_NOERROR)
        return result;
    if (!IsReadablePcm(source.format))
        return MMSYSERR_ERROR;
    m_format = format;
    m_sound = Convert(source, format);
    m_silence = format.wBitsPerSample == 8 ? 128 : 0;
    m_position = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInFile::Start() {
    m_startPosition = m_position;
    m_startTime = Clock::now();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInFile::Reset() {
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInFile::Close() {
    m_sound.clear();
    return MMSYSERR_NOERROR;
}

void WaveInFile::Produce(BYTE* out, DWORD count) {
    DWORD fromFile = 0;
    if (m_position < m_sound.size())
        fromFile = (DWORD)std::min<unsigned long long>(count, m_sound.size() - m_position);
    if (fromFile)
        std::memcpy(out, m_sound.data() + m_position, fromFile);
    std::memset(out + fromFile, m_silence, count - fromFile);
    m_position += count;
}

WaveInCapture WaveInFile::Capture(BYTE* buffer, DWORD length, DWORD recorded) {
    WaveInCapture result;
    DWORD block = m_format.nBlockAlign;
    DWORD wanted = (length - recorded) / block * block;
    if (wanted == 0) {
        // A buffer too short for one more block is as full as it gets.
        result.recorded = recorded;
        result.handBack = true;
        return result;
    }
    DWORD count = wanted;
    if (!m_fast) {
        // Sound from Start on reaches `position` at this time.
        auto reached = [this](unsigned long long position) {
            double seconds = (double)(position - m_startPosition) / m_format.nAvgBytesPerSec;
            return m_startTime + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
        };
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait_until(lock, reached(m_position + wanted), [this] { return m_interrupted; });
            m_interrupted = false;
        }
        double seconds = std::chrono::duration<double>(Clock::now() - m_startTime).count();
        unsigned long long heard =
            m_startPosition +
            (unsigned long long)(seconds * m_format.nAvgBytesPerSec) / block * block;
        count = heard > m_position ? (DWORD)std::min<unsigned long long>(wanted, heard - m_position)
                                   : 0;
    }
    Produce(buffer + recorded, count);
    result.recorded = recorded + count;
    return result;
}

void WaveInFile::Interrupt() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_interrupted = true;
    }
    m_wake.notify_all();
}

} // namespace platform
