// An output that plays through an ALSA PCM (libasound), the plug layer converting the format
// and the rate to what the device takes.
#pragma once

#include "graph/audioout/AudioOutput.h"
#include "win32/ThreadSafety.h"

#include <condition_variable>
#include <poll.h>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace platform::graph::audioout {

class AudioOutputAlsa : public AudioOutput {
public:
    // `device` is an ALSA PCM name ("default", "plughw:1", a name from the configuration).
    explicit AudioOutputAlsa(std::string device);
    ~AudioOutputAlsa() override;

    // Opens the PCM for playback of `format` with about a fifth of a second of buffering.
    // VFW_E_NO_AUDIO_HARDWARE when the PCM does not open, VFW_E_TYPE_NOT_ACCEPTED when it
    // refuses the format, E_OUTOFMEMORY.
    HRESULT Open(const AudioFormat& format);

    // Writes as the device takes it (waiting in poll); an underrun is recovered and playback
    // goes on, a suspended device is resumed (or prepared again when it cannot resume); any
    // other device error fails this and every later call.
    HRESULT Write(const BYTE* data, ULONG bytes) override;
    // Lets the device play out all it holds.
    HRESULT Drain() override;
    // With snd_pcm_pause when the device can pause; otherwise what the device holds is
    // dropped and written again from the held position on Resume.
    void Pause() override;
    void Resume() override;
    // Frames written less those the device still holds (snd_pcm_delay).
    ULONGLONG Position() override;
    void Abort() override;
    void Reset() override;

private:
    using Lock = UniqueMutexLock;
    // Writes pending frames (those to write again first, then `*data`) as far as the device
    // takes them without waiting; advances *data and *frames. 0 when the device is full or
    // everything went, else the device's negative error.
    long PushLocked(const BYTE** data, ULONGLONG* frames) REQUIRES(m_lock);
    // Handles a negative result of a PCM call: recovers an underrun or a suspend (S_OK), or
    // records the failure.
    HRESULT RecoverLocked(Lock& lock, long error) REQUIRES(m_lock);
    // A wait for the device: the descriptors are taken under the lock (false, and the failure
    // recorded, when the device gives none), the poll runs without it, until the device has
    // room or has drained or Pause, Resume or Abort wake it; the events are read under it.
    bool PrepareWaitLocked() REQUIRES(m_lock);
    void PollDevice() EXCLUDES(m_lock);
    void AfterWaitLocked() REQUIRES(m_lock);
    ULONGLONG PositionLocked() REQUIRES(m_lock);
    // Keeps the frames just handed to the device, as many as it buffers.
    void RememberLocked(const BYTE* data, size_t bytes) REQUIRES(m_lock);
    // Drops what the device holds and keeps it to write again.
    void DropAndKeepLocked() REQUIRES(m_lock);
    void Wake();

    const std::string m_device;
    WORD m_blockAlign = 1;
    int m_wakeFd = -1; // an eventfd: Pause, Resume and Abort make it readable
    unsigned m_pcmFds = 0;
    std::vector<pollfd> m_fds; // the streaming thread's: the wake descriptor, then the PCM's

    // Every call on the PCM, and the state below, are under m_lock.
    Mutex m_lock;
    std::condition_variable m_changed; // pause, resume, abort
    snd_pcm_t* m_pcm GUARDED_BY(m_lock) = nullptr;
    bool m_canPause GUARDED_BY(m_lock) = false;
    bool m_paused GUARDED_BY(m_lock) = false;
    bool m_devicePaused GUARDED_BY(m_lock) = false; // paused through snd_pcm_pause
    bool m_aborted GUARDED_BY(m_lock) = false;
    HRESULT m_failure GUARDED_BY(m_lock) = S_OK;
    ULONGLONG m_written GUARDED_BY(m_lock) = 0;    // frames taken from the caller
    ULONGLONG m_held GUARDED_BY(m_lock) = 0;       // the position while paused
    size_t m_keepBytes GUARDED_BY(m_lock) = 0;     // the device's buffer, in bytes
    std::vector<BYTE> m_recent GUARDED_BY(m_lock); // the last frames handed to the device
    std::vector<BYTE> m_again GUARDED_BY(m_lock);  // frames to hand to the device again
};

} // namespace platform::graph::audioout
