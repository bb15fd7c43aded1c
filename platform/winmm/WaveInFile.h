// Wave input from a WAV file: the file's sound is the microphone, then silence.
#pragma once

#include "win32/ThreadSafety.h"
#include "winmm/WaveInDevice.h"

#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

namespace platform {

class WaveInFile : public WaveInDevice {
public:
    // `fast`: each buffer is filled as soon as it is queued; otherwise the sound comes at the
    // format's byte rate from Start on, as from a microphone.
    WaveInFile(std::string linuxPath, bool fast);

    // Whether the path is an ordinary file that can be read.
    bool Present() override;
    // Reads the file's samples (PCM of 8, 16, 24 or 32 bits, any channels and rate; never more
    // than the file holds, whatever its header claims). The sound is converted to `format` as
    // Capture delivers it, on the device thread. A file that cannot be used is refused with a
    // line on standard error naming it and the reason: MMSYSERR_BADDEVICEID when it cannot be
    // read or is no ordinary file (a FIFO, a device, a directory), MMSYSERR_ERROR when it is no
    // PCM WAV file.
    MMRESULT Open(const WAVEFORMATEX& format) override;
    MMRESULT Start() override;
    MMRESULT Reset() override;
    MMRESULT Close() override;
    WaveInCapture Capture(BYTE* buffer, DWORD length, DWORD recorded) override;
    void Interrupt() override;

private:
    using Clock = std::chrono::steady_clock;
    // Writes `count` bytes of the sound from the current position into `out`, converted.
    void Produce(BYTE* out, DWORD count);
    // The value of output frame `frame`, channel `channel`, in [-1, 1).
    double Sample(unsigned long long frame, int channel) const;
    MMRESULT Refuse(MMRESULT result, const std::string& reason) const;

    const std::string m_path;
    const bool m_fast;
    WAVEFORMATEX m_format{};
    // The file's own samples and their format.
    WAVEFORMATEX m_sourceFormat{};
    std::vector<BYTE> m_source;
    unsigned long long m_sourceFrames = 0;
    // Frames of sound in the open format; silence after them.
    unsigned long long m_frames = 0;
    bool m_sameFormat = false;
    BYTE m_silence = 128;
    // Bytes of sound delivered since the device was opened: the file position.
    unsigned long long m_position = 0;
    // Real-time pacing: where the position was at Start, and when.
    unsigned long long m_startPosition = 0;
    Clock::time_point m_startTime;

    // The pending interrupt, set from any thread.
    Mutex m_lock;
    std::condition_variable m_wake;
    bool m_interrupted GUARDED_BY(m_lock) = false;
};

} // namespace platform
