#include "graph/audioout/AudioOutputAlsa.h"

#include "graph/VfwErrors.h"
#include "win32/Trace.h"
#include "winmm/AlsaLog.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::graph::audioout {

namespace {

// About a fifth of a second of sound in the device.
constexpr unsigned kLatencyMicroseconds = 200000;
// How long poll waits before it looks at the device again.
constexpr int kPollMilliseconds = 500;
// How long to wait between attempts to resume a suspended device.
constexpr auto kResumeRetry = std::chrono::milliseconds(100);

snd_pcm_format_t AlsaFormat(SampleCoding coding) {
    switch (coding) {
    case SampleCoding::Unsigned8:
        return SND_PCM_FORMAT_U8;
    case SampleCoding::Signed16:
        return SND_PCM_FORMAT_S16_LE;
    case SampleCoding::Signed24:
        return SND_PCM_FORMAT_S24_3LE;
    case SampleCoding::Signed32:
        return SND_PCM_FORMAT_S32_LE;
    case SampleCoding::Float32:
        return SND_PCM_FORMAT_FLOAT_LE;
    case SampleCoding::Float64:
        return SND_PCM_FORMAT_FLOAT64_LE;
    }
    return SND_PCM_FORMAT_UNKNOWN;
}

} // namespace

AudioOutputAlsa::AudioOutputAlsa(std::string device) : m_device(std::move(device)) {}

AudioOutputAlsa::~AudioOutputAlsa() {
    {
        MutexLock lock(m_lock);
        if (m_pcm) {
            snd_pcm_drop(m_pcm);
            snd_pcm_close(m_pcm);
            m_pcm = nullptr;
        }
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

HRESULT AudioOutputAlsa::Open(const AudioFormat& format) {
    QuietAlsaLibrary();
    MutexLock lock(m_lock);
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error < 0) {
        SONAVEL_TRACE("audioout", "alsa %s does not open: %s", m_device.c_str(),
                      snd_strerror(error));
        return error == -ENOMEM ? E_OUTOFMEMORY : VFW_E_NO_AUDIO_HARDWARE;
    }
    m_pcm = pcm;
    error = snd_pcm_set_params(m_pcm, AlsaFormat(format.coding), SND_PCM_ACCESS_RW_INTERLEAVED,
                               format.channels, format.rate, 1, kLatencyMicroseconds);
    if (error < 0) {
        SONAVEL_TRACE("audioout", "alsa %s refuses %u Hz, %u bits, %u channels: %s",
                      m_device.c_str(), (unsigned)format.rate, (unsigned)format.bitsPerSample,
                      (unsigned)format.channels, snd_strerror(error));
        return error == -ENOMEM ? E_OUTOFMEMORY : VFW_E_TYPE_NOT_ACCEPTED;
    }
    snd_pcm_hw_params_t* params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) < 0)
        return E_OUTOFMEMORY;
    if (snd_pcm_hw_params_current(m_pcm, params) == 0)
        m_canPause = snd_pcm_hw_params_can_pause(params) == 1;
    snd_pcm_hw_params_free(params);
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    if (snd_pcm_get_params(m_pcm, &bufferFrames, &periodFrames) < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_blockAlign = format.blockAlign;
    m_keepBytes = (size_t)bufferFrames * m_blockAlign;
    m_recent.reserve(m_keepBytes);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        return E_OUTOFMEMORY;
    int count = snd_pcm_poll_descriptors_count(m_pcm);
    if (count <= 0)
        return VFW_E_NO_AUDIO_HARDWARE;
    m_pcmFds = (unsigned)count;
    m_fds.resize(m_pcmFds + 1);
    SONAVEL_TRACE("audioout", "alsa %s: %u Hz, %u bits, %u channels, %lu frames buffered%s",
                  m_device.c_str(), (unsigned)format.rate, (unsigned)format.bitsPerSample,
                  (unsigned)format.channels, (unsigned long)bufferFrames,
                  m_canPause ? ", pauses" : "");
    return S_OK;
}

void AudioOutputAlsa::Wake() {
    if (m_wakeFd >= 0)
        eventfd_write(m_wakeFd, 1);
}

void AudioOutputAlsa::RememberLocked(const BYTE* data, size_t bytes) {
    if (bytes >= m_keepBytes) {
        m_recent.assign(data + bytes - m_keepBytes, data + bytes);
        return;
    }
    size_t excess =
        m_recent.size() + bytes > m_keepBytes ? m_recent.size() + bytes - m_keepBytes : 0;
    m_recent.erase(m_recent.begin(), m_recent.begin() + (ptrdiff_t)excess);
    m_recent.insert(m_recent.end(), data, data + bytes);
}

ULONGLONG AudioOutputAlsa::PositionLocked() {
    if (m_paused)
        return m_held;
    ULONGLONG pending = m_again.size() / m_blockAlign;
    snd_pcm_sframes_t delay = 0;
    snd_pcm_state_t state = m_pcm ? snd_pcm_state(m_pcm) : SND_PCM_STATE_SETUP;
    if ((state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_PREPARED ||
         state == SND_PCM_STATE_DRAINING || state == SND_PCM_STATE_PAUSED) &&
        snd_pcm_delay(m_pcm, &delay) < 0)
        delay = 0;
    // The question may have found an underrun: then everything written has played.
    if (snd_pcm_state(m_pcm) == SND_PCM_STATE_XRUN)
        delay = 0;
    ULONGLONG behind = pending + (ULONGLONG)std::max<snd_pcm_sframes_t>(delay, 0);
    return m_written > behind ? m_written - behind : 0;
}

HRESULT AudioOutputAlsa::RecoverLocked(Lock& lock, long error) {
    if (error == -EPIPE) {
        SONAVEL_TRACE("audioout", "alsa %s: underrun", m_device.c_str());
        if (snd_pcm_recover(m_pcm, (int)error, 1) == 0)
            return S_OK;
    } else if (error == -ESTRPIPE) {
        // Suspended: resume once the device allows it, or else start it afresh.
        SONAVEL_TRACE("audioout", "alsa %s: suspended", m_device.c_str());
        int result;
        while ((result = snd_pcm_resume(m_pcm)) == -EAGAIN) {
            m_changed.wait_for(lock.native(), kResumeRetry);
            if (m_aborted)
                return S_OK;
        }
        if (result == 0 || snd_pcm_prepare(m_pcm) == 0)
            return S_OK;
    }
    SONAVEL_TRACE("audioout", "alsa %s failed: %s", m_device.c_str(), snd_strerror((int)error));
    m_failure = error == -ENODEV ? VFW_E_NO_AUDIO_HARDWARE : E_FAIL;
    return m_failure;
}

long AudioOutputAlsa::PushLocked(const BYTE** data, ULONGLONG* frames) {
    for (;;) {
        const bool again = !m_again.empty();
        const BYTE* from = again ? m_again.data() : *data;
        ULONGLONG count = again ? m_again.size() / m_blockAlign : *frames;
        if (count == 0)
            return 0;
        snd_pcm_sframes_t wrote = snd_pcm_writei(m_pcm, from, (snd_pcm_uframes_t)count);
        if (wrote == -EAGAIN || wrote == 0)
            return 0;
        if (wrote < 0)
            return (long)wrote;
        size_t bytes = (size_t)wrote * m_blockAlign;
        RememberLocked(from, bytes);
        if (again) {
            m_again.erase(m_again.begin(), m_again.begin() + (ptrdiff_t)bytes);
        } else {
            *data += bytes;
            *frames -= (ULONGLONG)wrote;
            m_written += (ULONGLONG)wrote;
        }
    }
}

bool AudioOutputAlsa::PrepareWaitLocked() {
    m_fds[0].fd = m_wakeFd;
    m_fds[0].events = POLLIN;
    m_fds[0].revents = 0;
    if (snd_pcm_poll_descriptors(m_pcm, m_fds.data() + 1, m_pcmFds) != (int)m_pcmFds) {
        m_failure = E_FAIL;
        return false;
    }
    return true;
}

void AudioOutputAlsa::PollDevice() {
    // A device that stops interrupting is looked at again now and then.
    int ready = ::poll(m_fds.data(), m_fds.size(), kPollMilliseconds);
    if (ready > 0 && (m_fds[0].revents & POLLIN)) {
        eventfd_t value;
        eventfd_read(m_wakeFd, &value);
    }
}

void AudioOutputAlsa::AfterWaitLocked() {
    unsigned short events = 0;
    snd_pcm_poll_descriptors_revents(m_pcm, m_fds.data() + 1, m_pcmFds, &events);
}

HRESULT AudioOutputAlsa::Write(const BYTE* data, ULONG bytes) {
    if ((!data && bytes) || bytes % m_blockAlign)
        return E_INVALIDARG;
    ULONGLONG frames = bytes / m_blockAlign;
    Lock lock(m_lock);
    if (!m_pcm)
        return E_UNEXPECTED;
    for (;;) {
        if (m_aborted)
            return S_FALSE;
        if (FAILED(m_failure))
            return m_failure;
        if (m_paused) {
            m_changed.wait(lock.native());
            continue;
        }
        long error = PushLocked(&data, &frames);
        if (error < 0) {
            HRESULT result = RecoverLocked(lock, error);
            if (FAILED(result))
                return result;
            continue;
        }
        if (frames == 0 && m_again.empty())
            return S_OK;
        if (!PrepareWaitLocked())
            return m_failure;
        lock.Unlock();
        PollDevice();
        lock.Lock();
        AfterWaitLocked();
    }
}

HRESULT AudioOutputAlsa::Drain() {
    Lock lock(m_lock);
    if (!m_pcm)
        return E_UNEXPECTED;
    const BYTE* none = nullptr;
    ULONGLONG noFrames = 0;
    for (;;) {
        if (m_aborted)
            return S_FALSE;
        if (FAILED(m_failure))
            return m_failure;
        if (m_paused) {
            m_changed.wait(lock.native());
            continue;
        }
        long error = PushLocked(&none, &noFrames);
        snd_pcm_state_t state = snd_pcm_state(m_pcm);
        if (error == 0 && m_again.empty()) {
            if (state == SND_PCM_STATE_SETUP || state == SND_PCM_STATE_XRUN) {
                // Played out (an underrun at the end is the end too).
                snd_pcm_prepare(m_pcm);
                m_recent.clear();
                return S_OK;
            }
            if (state != SND_PCM_STATE_DRAINING) {
                error = snd_pcm_drain(m_pcm);
                if (error == 0)
                    continue;
                if (error == -EAGAIN)
                    error = 0;
            }
        }
        if (error < 0) {
            HRESULT result = RecoverLocked(lock, error);
            if (FAILED(result))
                return result;
            continue;
        }
        if (!PrepareWaitLocked())
            return m_failure;
        lock.Unlock();
        PollDevice();
        lock.Lock();
        AfterWaitLocked();
    }
}

void AudioOutputAlsa::DropAndKeepLocked() {
    ULONGLONG position = PositionLocked();
    ULONGLONG pending = m_again.size() / m_blockAlign;
    ULONGLONG inDevice = m_written - pending - std::min(position, m_written - pending);
    size_t bytes = std::min<size_t>((size_t)inDevice * m_blockAlign, m_recent.size());
    std::vector<BYTE> keep(m_recent.end() - (ptrdiff_t)bytes, m_recent.end());
    keep.insert(keep.end(), m_again.begin(), m_again.end());
    m_recent.resize(m_recent.size() - bytes);
    m_again.swap(keep);
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
}

void AudioOutputAlsa::Pause() {
    {
        MutexLock lock(m_lock);
        if (!m_pcm || m_paused)
            return;
        snd_pcm_state_t state = snd_pcm_state(m_pcm);
        m_devicePaused =
            m_canPause && state == SND_PCM_STATE_RUNNING && snd_pcm_pause(m_pcm, 1) == 0;
        // Where the device stands, asked after it has stopped when it can pause.
        m_held = PositionLocked();
        if (!m_devicePaused && (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING))
            DropAndKeepLocked();
        m_paused = true;
        SONAVEL_TRACE("audioout", "alsa %s paused at frame %llu%s", m_device.c_str(),
                      (unsigned long long)m_held, m_devicePaused ? "" : " (dropped)");
    }
    Wake();
    m_changed.notify_all();
}

void AudioOutputAlsa::Resume() {
    {
        MutexLock lock(m_lock);
        if (!m_pcm || !m_paused)
            return;
        m_paused = false;
        if (m_devicePaused) {
            m_devicePaused = false;
            if (snd_pcm_pause(m_pcm, 0) < 0)
                DropAndKeepLocked();
        }
    }
    Wake();
    m_changed.notify_all();
}

ULONGLONG AudioOutputAlsa::Position() {
    MutexLock lock(m_lock);
    return m_pcm ? PositionLocked() : 0;
}

void AudioOutputAlsa::Abort() {
    {
        MutexLock lock(m_lock);
        m_aborted = true;
    }
    Wake();
    m_changed.notify_all();
}

void AudioOutputAlsa::Reset() {
    {
        MutexLock lock(m_lock);
        m_aborted = false;
        if (!m_pcm)
            return;
        ULONGLONG position = PositionLocked();
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
        m_devicePaused = false;
        m_again.clear();
        m_recent.clear();
        m_written = position;
    }
    m_changed.notify_all();
}

} // namespace platform::graph::audioout
