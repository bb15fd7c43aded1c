/*
 * Delivers the sound of a WAV file as if a microphone were picking it up. Open checks the file and
 * loads its samples into memory; Capture decides how many bytes are due, from the clock or at once
 * in fast mode, and Produce converts just those and adds silence past the end. The cursor they
 * share is m_position, counted in bytes of the output format: Produce advances it and Start ties
 * it to a moment in time. Open must come before Capture, and so must Start when the sound is
 * paced. Only the interrupt flag is guarded by m_lock; the rest relies on calls being made one at
 * a time.
 */
#include "winmm/WaveInFile.h"

#include "win32/Trace.h"
#include "winmm/MmioFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const WORD kFormatExtensible = 0xFFFE;

// What the file is when it is no ordinary file, for the refusal's text.
const char* Kind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no ordinary file";
}

// Reads the fmt and data chunks of a RIFF WAVE file of `fileSize` bytes; on failure sets
// `reason`. A file cut short (a recording still being written) gives what it holds.
MMRESULT ReadWav(const std::string& path, long long fileSize, WAVEFORMATEX& format,
                 std::vector<BYTE>& data, std::string& reason) {
    MMIOINFO info{};
    HMMIO mmio = MmioOpenPath(path, &info, MMIO_READ);
    if (!mmio) {
        reason = "cannot be read";
        return MMSYSERR_BADDEVICEID;
    }
    // The branches that find the file is no usable WAV only set `reason` and keep this result; a
    // failed read replaces it.
    MMRESULT result = MMSYSERR_ERROR;
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO chunk{};
    // Zeroed because a format chunk may be only 16 bytes long, and the fields beyond it must then
    // read as zero.
    unsigned char fmt[40] = {};
    if (mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) {
        reason = "not a WAV file";
    } else if ((chunk.ckid = mmioFOURCC('f', 'm', 't', ' '),
                mmioDescend(mmio, &chunk, &riff, MMIO_FINDCHUNK)) != MMSYSERR_NOERROR ||
               chunk.cksize < 16) {
        reason = "not a WAV file (no format chunk)";
    } else {
        // Takes at most the 40 bytes of an extensible format; a longer chunk is cut, a shorter one
        // read whole. The ascend below then skips whatever is left, so the search for the data
        // chunk starts at the next chunk.
        LONG wanted = (LONG)std::min<DWORD>(chunk.cksize, sizeof fmt);
        if (mmioRead(mmio, reinterpret_cast<HPSTR>(fmt), wanted) != wanted ||
            mmioAscend(mmio, &chunk, 0) != MMSYSERR_NOERROR) {
            reason = "not a WAV file (format chunk cut short)";
        } else {
            std::memcpy(&format, fmt, sizeof format);
            // An extensible format of PCM samples is PCM (its sub-format's first word is 1).
            if (format.wFormatTag == kFormatExtensible && wanted >= 40 && fmt[24] == 1 &&
                fmt[25] == 0)
                format.wFormatTag = WAVE_FORMAT_PCM;
            chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
            if (mmioDescend(mmio, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
                reason = "not a WAV file (no data chunk)";
            } else {
                // The chunk's claimed size is limited by what follows its start in the file, which
                // also bounds the allocation. With data at offset 44 in a file of 4044 bytes, a
                // claim of 1000000 gives 4000.
                long long held = std::max(0LL, fileSize - (long long)chunk.dwDataOffset);
                size_t size = (size_t)std::min<long long>(chunk.cksize, held);
                data.resize(size);
                LONG got =
                    size ? mmioRead(mmio, reinterpret_cast<HPSTR>(data.data()), (LONG)size) : 0;
                if (got >= 0) {
                    // The read may still deliver less than asked for, so the vector shrinks to
                    // what came.
                    data.resize((size_t)got);
                    result = MMSYSERR_NOERROR;
                } else {
                    reason = "cannot be read";
                    result = MMSYSERR_BADDEVICEID;
                }
            }
        }
    }
    mmioClose(mmio, 0);
    return result;
}

// Why a format read from a file cannot be played, or empty.
std::string Unplayable(const WAVEFORMATEX& format) {
    char text[96];
    if (format.wFormatTag != WAVE_FORMAT_PCM) {
        std::snprintf(text, sizeof text, "not a PCM WAV file (format %u)",
                      (unsigned)format.wFormatTag);
        return text;
    }
    int bits = format.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        std::snprintf(text, sizeof text, "PCM of %d bits is not supported", bits);
        return text;
    }
    // Open divides by the block align and the rate, so zeros must be turned away here. Stereo at
    // 24 bits, for example, needs a block align of 2 * 24 / 8 = 6.
    if (format.nChannels < 1 || format.nSamplesPerSec == 0 ||
        format.nBlockAlign != format.nChannels * bits / 8) {
        std::snprintf(text, sizeof text,
                      "inconsistent PCM format (%u channels, %u Hz, block align %u)",
                      (unsigned)format.nChannels, (unsigned)format.nSamplesPerSec,
                      (unsigned)format.nBlockAlign);
        return text;
    }
    return "";
}

// One sample as a value in [-1, 1).
double Decode(const BYTE* p, int bytes) {
    switch (bytes) {
    case 1:
        // 8-bit samples are unsigned with silence at 128: 0 becomes -1 and 192 becomes 0.5.
        return (p[0] - 128) / 128.0;
    case 2:
        return (int16_t)(p[0] | (p[1] << 8)) / 32768.0;
    case 3:
        // The three bytes go into the top of a 32-bit word, so that the sample's sign bit becomes
        // the word's and the 32-bit divisor fits.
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
        // Rounding can lift a value just below 1, from a 24- or 32-bit source, to 32768, one past
        // the range; without the clamp it would wrap to the most negative sample.
        long v = std::clamp(std::lround(value * 32768.0), -32768L, 32767L);
        p[0] = (BYTE)(v & 0xFF);
        p[1] = (BYTE)((v >> 8) & 0xFF);
    }
}

} // namespace

WaveInFile::WaveInFile(std::string linuxPath, bool fast)
    : m_path(std::move(linuxPath)), m_fast(fast) {}

bool WaveInFile::Present() {
    struct stat info;
    return ::stat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(m_path.c_str(), R_OK) == 0;
}

MMRESULT WaveInFile::Refuse(MMRESULT result, const std::string& reason) const {
    std::fprintf(stderr, "[WaveIn] file:%s: %s\n", m_path.c_str(), reason.c_str());
    SONAVEL_TRACE("wavein", "file:%s refused: %s", m_path.c_str(), reason.c_str());
    return result;
}

MMRESULT WaveInFile::Open(const WAVEFORMATEX& format) {
    // Non-blocking, so that a FIFO or a device cannot hold the open.
    int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Refuse(MMSYSERR_BADDEVICEID,
                      std::string("cannot be read (") + std::strerror(errno) + ")");
    // This first open serves to get the error text, the kind of file and its size; ReadWav opens
    // the path again for the samples.
    struct stat info;
    bool stated = fstat(fd, &info) == 0;
    ::close(fd);
    if (!stated)
        return Refuse(MMSYSERR_BADDEVICEID, "cannot be read");
    if (!S_ISREG(info.st_mode))
        return Refuse(MMSYSERR_BADDEVICEID,
                      std::string("not an ordinary file (") + Kind(info.st_mode) + ")");

    WAVEFORMATEX source{};
    std::vector<BYTE> data;
    std::string reason;
    MMRESULT result = ReadWav(m_path, (long long)info.st_size, source, data, reason);
    if (result != MMSYSERR_NOERROR)
        return Refuse(result, reason);
    reason = Unplayable(source);
    if (!reason.empty())
        return Refuse(MMSYSERR_ERROR, reason);

    // The members change only after every check has passed, so a refused Open leaves them as they
    // were.
    m_format = format;
    m_sourceFormat = source;
    m_source = std::move(data);
    // The division drops an incomplete frame at the end of the file.
    m_sourceFrames = m_source.size() / source.nBlockAlign;
    m_sameFormat = source.nChannels == format.nChannels &&
                   source.nSamplesPerSec == format.nSamplesPerSec &&
                   source.wBitsPerSample == format.wBitsPerSample;
    // The length in output frames keeps the duration: 96000 source frames at 48000 Hz are 2
    // seconds, which makes 32000 frames at 16000 Hz.
    m_frames = m_sameFormat ? m_sourceFrames
                            : (unsigned long long)((long double)m_sourceFrames *
                                                   format.nSamplesPerSec / source.nSamplesPerSec);
    m_silence = format.wBitsPerSample == 8 ? 128 : 0;
    m_position = 0;
    SONAVEL_TRACE("wavein", "file:%s opened: %u Hz, %u bits, %u channels, %llu frames as %u Hz",
                  m_path.c_str(), (unsigned)source.nSamplesPerSec, (unsigned)source.wBitsPerSample,
                  (unsigned)source.nChannels, m_frames, (unsigned)format.nSamplesPerSec);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInFile::Start() {
    // Pairs the current position with the current time. A second Start therefore continues the
    // file where delivery stopped, and the time in between does not count as sound.
    m_startPosition = m_position;
    m_startTime = Clock::now();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInFile::Reset() {
    // Samples are made inside Capture, so none are queued here to drop, and the position in the
    // file is kept.
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInFile::Close() {
    m_source.clear();
    m_source.shrink_to_fit();
    // With no frames left, Produce would write silence and not touch the released samples.
    m_frames = m_sourceFrames = 0;
    return MMSYSERR_NOERROR;
}

// `frame` counts the source's frames, before the rate conversion, and must be below
// m_sourceFrames; `channel` is an output channel. Mono output averages all source channels. For
// stereo output the channel number is capped at the source's last one, so a mono file feeds both
// sides and a file with more channels gives its first two.
double WaveInFile::Sample(unsigned long long frame, int channel) const {
    const WAVEFORMATEX& from = m_sourceFormat;
    int bytes = from.wBitsPerSample / 8;
    const BYTE* at = m_source.data() + frame * from.nBlockAlign;
    if (m_format.nChannels == 1) {
        double value = 0;
        for (int k = 0; k < from.nChannels; ++k)
            value += Decode(at + k * bytes, bytes);
        return value / from.nChannels;
    }
    return Decode(at + std::min(channel, from.nChannels - 1) * bytes, bytes);
}

// Channels are mixed down or copied up, the rate changed by linear interpolation, the sample
// width changed; only the frames asked for are computed.
void WaveInFile::Produce(BYTE* out, DWORD count) {
    DWORD block = m_format.nBlockAlign;
    // Capture passes whole blocks only, which keeps m_position a multiple of the block and this
    // division exact.
    unsigned long long frame = m_position / block;
    DWORD frames = count / block;
    // Splits the request at the end of the sound: with 100 frames in all, 20 asked for at frame 90
    // give 10 of sound and 10 of silence.
    DWORD sound =
        frame < m_frames ? (DWORD)std::min<unsigned long long>(frames, m_frames - frame) : 0;
    if (m_sameFormat) {
        if (sound)
            std::memcpy(out, m_source.data() + frame * block, (size_t)sound * block);
    } else {
        int outBytes = m_format.wBitsPerSample / 8;
        // Source frames per output frame. From 22050 to 44100 Hz the step is 0.5, so output frame
        // 3 lies at 1.5 and is the even mix of source frames 1 and 2.
        double step = (double)m_sourceFormat.nSamplesPerSec / m_format.nSamplesPerSec;
        for (DWORD f = 0; f < sound; ++f) {
            long double at = (long double)(frame + f) * step;
            // Both indexes stop at the last source frame, whatever rounding does to `at`. There i
            // equals j, the two weights add up to 1, and the result is that frame itself. The
            // subtraction cannot wrap, because the loop runs only when there are source frames.
            unsigned long long i = std::min((unsigned long long)at, m_sourceFrames - 1);
            double weight = (double)(at - (long double)i);
            unsigned long long j = std::min(i + 1, m_sourceFrames - 1);
            for (int c = 0; c < m_format.nChannels; ++c) {
                double value = Sample(i, c) * (1 - weight) + Sample(j, c) * weight;
                Encode(value, out + (size_t)f * block + c * outBytes, m_format.wBitsPerSample);
            }
        }
    }
    std::memset(out + (size_t)sound * block, m_silence, count - (size_t)sound * block);
    m_position += count;
}

WaveInCapture WaveInFile::Capture(BYTE* buffer, DWORD length, DWORD recorded) {
    WaveInCapture result;
    DWORD block = m_format.nBlockAlign;
    // Rounded down to whole blocks: 1001 free bytes with a block of 4 give 1000.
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
            // For 16-bit mono at 8000 Hz, 16000 bytes a second, a position 3200 bytes after the
            // start is reached 0.2 seconds after it.
            double seconds = (double)(position - m_startPosition) / m_format.nAvgBytesPerSec;
            return m_startTime + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
        };
        {
            UniqueMutexLock lock(m_lock);
            // Sleeps until the whole request is due. An interrupt, even one that came before this
            // call, ends the wait early; it is cleared under the same lock, so it ends one wait
            // only.
            m_wake.wait_until(lock.native(), reached(m_position + wanted),
                              [this]() NO_THREAD_SAFETY_ANALYSIS { return m_interrupted; });
            m_interrupted = false;
        }
        // The amount due is worked out from the clock again, because an interrupted wait has
        // earned only part of the request, perhaps nothing. When the thread is late the amount is
        // capped at `wanted`, and the next captures catch up without waiting.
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
        MutexLock lock(m_lock);
        // Set under the lock, so that it cannot slip in between a waiter's test of the flag and
        // its sleep, where the notify would be lost.
        m_interrupted = true;
    }
    m_wake.notify_all();
}

} // namespace platform
