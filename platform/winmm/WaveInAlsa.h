// Wave input from an ALSA capture device through libasound.
#pragma once

#include "winmm/WaveInDevice.h"

#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace platform {

class WaveInAlsa : public WaveInDevice {
public:
    // `device` is an ALSA PCM name ("default", "plughw:1", a name from the configuration).
    explicit WaveInAlsa(std::string device);
    ~WaveInAlsa() override;

    bool Present() override;

    // Opens the PCM for capture in the format, letting ALSA's plug layer convert and resample,
    // with about half a second of buffering. A missing device gives MMSYSERR_BADDEVICEID, a
    // busy one MMSYSERR_ALLOCATED, a format it refuses WAVERR_BADFORMAT.
    MMRESULT Open(const WAVEFORMATEX& format) override;
    MMRESULT Start() override;
    MMRESULT Reset() override;
    MMRESULT Close() override;
    // Reads what the device has (waiting in poll for more); recovers from overruns (prepared
    // and started again) and from a suspend (resumed as libasound asks: snd_pcm_resume until
    // it stops saying -EAGAIN, else prepared and started again); any other error fails the
    // capture. Interrupt ends every wait, the recovery's included.
    WaveInCapture Capture(BYTE* buffer, DWORD length, DWORD recorded) override;
    void Interrupt() override;

private:
    enum class Recovery { Running, Interrupted, Failed };
    // After -ESTRPIPE.
    Recovery Resume();

    const std::string m_device;
    snd_pcm_t* m_pcm = nullptr;
    DWORD m_blockAlign = 1;
    int m_wakeFd = -1;         // an eventfd: Interrupt makes it readable, Capture drains it
    std::vector<pollfd> m_fds; // the wake descriptor, then the PCM's
};

// The first result of `resume` (snd_pcm_resume) that is not -EAGAIN, calling it again after
// waits of `retryMs` on `wakeFd` (an eventfd); nothing when the wake came first (it is drained).
std::optional<int> ResumeWhenReady(const std::function<int()>& resume, int wakeFd, int retryMs);

} // namespace platform
