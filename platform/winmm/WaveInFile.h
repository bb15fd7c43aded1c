// Wave input from a WAV file: the file's sound is the microphone, then silence.
#pragma once

#include "winmm/WaveInDevice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class WaveInFile : public WaveInDevice {
public:
    // `fast`: each buffer is filled as soon as it is queued; otherwise the sound comes at the
    // format's byte rate from Start on, as from a microphone.
    WaveInFile(std::string linuxPath, bool fast);

    bool Present() override;
    // Reads the whole file (PCM of 8 or 16 bits, any channels and rate) and converts it to
    // `format`. MMSYSERR_BADDEVICEID when it cannot be read, MMSYSERR_ERROR when it is no PCM
    // WAV file.
    MMRESULT Open(const WAVEFORMATEX& format) override;
    MMRESULT Start() override;
    MMRESULT Reset() override;
    MMRESULT Close() override;
    WaveInCapture Capture(BYTE* buffer, DWORD length, DWORD recorded) override;
    void Interrupt() override;

private:
    using Clock = std::chrono::steady_clock;
    // Copies `count` bytes of the sound from the current position into `out`.
    void Produce(BYTE* out, DWORD count);

    const std::string m_path;
    const bool m_fast;
    WAVEFORMATEX m_format{};
    std::vector<BYTE> m_sound; // the file in the open format
    BYTE m_silence = 128;
    // Bytes of sound delivered since the device was opened: the file position.
    unsigned long long m_position = 0;
    // Real-time pacing: where the position was at Start, and when.
    unsigned long long m_startPosition = 0;
    Clock::time_point m_startTime;

    // Guarded by m_lock: the pending interrupt.
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_interrupted = false;
};

} // namespace platform
