/*
 * Captures sound through libasound from a PCM opened non-blocking, so that the waiting happens in
 * poll and not inside a read. Capture reads first and sleeps only when nothing has arrived, with
 * an eventfd polled beside the PCM's own descriptors; Interrupt writes to that eventfd to end the
 * wait. An overrun or a suspend is repaired inside the loop, and a suspend goes through Resume and
 * ResumeWhenReady, which wait on the same eventfd. Start, Reset and Capture use m_pcm unchecked,
 * so Open must have succeeded first.
 */
#include "winmm/WaveInAlsa.h"

#include "win32/Trace.h"
#include "winmm/AlsaLog.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

MMRESULT OpenError(int error) {
    // libasound reports failures as negated errno values, hence the sign change.
    switch (-error) {
    case EBUSY:
        return MMSYSERR_ALLOCATED;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    case EINVAL:
        return WAVERR_BADFORMAT;
    default:
        return MMSYSERR_BADDEVICEID;
    }
}

// How long a resume that the driver is not ready for waits before it is tried again.
const int kResumeRetryMs = 100;

void DrainWake(int fd) {
    eventfd_t value;
    eventfd_read(fd, &value);
}

} // namespace

std::optional<int> ResumeWhenReady(const std::function<int()>& resume, int wakeFd, int retryMs) {
    int error;
    while ((error = resume()) == -EAGAIN) {
        pollfd wake{wakeFd, POLLIN, 0};
        // A timeout gives 0 and a signal gives -1; both simply lead to another attempt.
        if (::poll(&wake, 1, retryMs) > 0 && (wake.revents & POLLIN)) {
            DrainWake(wakeFd);
            return std::nullopt;
        }
    }
    return error;
}

WaveInAlsa::WaveInAlsa(std::string device) : m_device(std::move(device)) {}

WaveInAlsa::~WaveInAlsa() {
    Close();
}

bool WaveInAlsa::Present() {
    QuietAlsaLibrary();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

MMRESULT WaveInAlsa::Open(const WAVEFORMATEX& format) {
    QuietAlsaLibrary();
    int error = snd_pcm_open(&m_pcm, m_device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (error < 0) {
        // A null handle makes a later Close skip the PCM.
        m_pcm = nullptr;
        return OpenError(error);
    }
    snd_pcm_format_t sampleFormat =
        format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The 1 permits resampling and the 500000 is the latency in microseconds: at 8000 Hz, room for
    // about 4000 frames.
    error = snd_pcm_set_params(m_pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                               format.nSamplesPerSec, 1, 500000);
    if (error < 0) {
        Close();
        return error == -ENOMEM ? MMSYSERR_NOMEM : WAVERR_BADFORMAT;
    }
    // Non-blocking, so DrainWake returns at once even when the counter is zero. Several interrupts
    // add up in the counter and one read clears them together.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        Close();
        return MMSYSERR_NOMEM;
    }
    int count = snd_pcm_poll_descriptors_count(m_pcm);
    if (count < 0) {
        Close();
        return MMSYSERR_ERROR;
    }
    // Slot 0 is the wake descriptor, so a PCM with one descriptor needs two entries.
    m_fds.resize((size_t)count + 1);
    m_blockAlign = format.nBlockAlign;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInAlsa::Start() {
    snd_pcm_state_t state = snd_pcm_state(m_pcm);
    // snd_pcm_start works from the prepared state, which a successful Open or Reset already leaves
    // behind.
    if (state != SND_PCM_STATE_PREPARED && snd_pcm_prepare(m_pcm) < 0)
        return MMSYSERR_ERROR;
    return snd_pcm_start(m_pcm) < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

MMRESULT WaveInAlsa::Reset() {
    // Dropping discards the pending frames and leaves the stream stopped, so it has to be prepared
    // before it can start again.
    snd_pcm_drop(m_pcm);
    return snd_pcm_prepare(m_pcm) < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

MMRESULT WaveInAlsa::Close() {
    // Each handle is tested and then cleared, so Open's failure paths and the destructor can call
    // this at any stage, and more than once.
    if (m_pcm) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    return MMSYSERR_NOERROR;
}

WaveInAlsa::Recovery WaveInAlsa::Resume() {
    // The driver may not be ready to resume yet; the wait between attempts is one an
    // Interrupt ends.
    std::optional<int> resumed =
        ResumeWhenReady([this] { return snd_pcm_resume(m_pcm); }, m_wakeFd, kResumeRetryMs);
    if (!resumed)
        return Recovery::Interrupted;
    int error = *resumed;
    // A negative result counts as still suspended. After a success the state is asked for, because
    // the stream may be prepared and not yet running.
    snd_pcm_state_t state = error < 0 ? SND_PCM_STATE_SUSPENDED : snd_pcm_state(m_pcm);
    if (state == SND_PCM_STATE_PREPARED) {
        if (snd_pcm_start(m_pcm) < 0)
            return Recovery::Failed;
    } else if (state != SND_PCM_STATE_RUNNING) {
        // The driver cannot resume (or said it did and left the stream suspended): the stream
        // starts again from prepared.
        error = -1;
        if (snd_pcm_prepare(m_pcm) < 0 || snd_pcm_start(m_pcm) < 0)
            return Recovery::Failed;
    }
    SONAVEL_TRACE("wavein", "ALSA %s: resumed (%s)", m_device.c_str(),
                  error < 0 ? "prepared again" : "running");
    return Recovery::Running;
}

void WaveInAlsa::Interrupt() {
    // The eventfd stays readable until it is drained, so an interrupt sent between captures ends
    // the next wait.
    if (m_wakeFd >= 0)
        eventfd_write(m_wakeFd, 1);
}

WaveInCapture WaveInAlsa::Capture(BYTE* buffer, DWORD length, DWORD recorded) {
    WaveInCapture result;
    result.recorded = recorded;
    // Only whole frames are read. With a block align of 4, 10 free bytes take 2 frames; 2 free
    // bytes take none, and the buffer goes back as it is.
    snd_pcm_uframes_t frames = (length - recorded) / m_blockAlign;
    if (frames == 0) {
        result.handBack = true;
        return result;
    }
    std::vector<pollfd>& fds = m_fds;
    unsigned count = (unsigned)fds.size() - 1;
    for (;;) {
        snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, buffer + recorded, frames);
        if (got > 0) {
            result.recorded = recorded + (DWORD)got * m_blockAlign;
            return result;
        }
        if (got == -EPIPE) {
            // An overrun: the sound of the last moments is lost, capture goes on.
            SONAVEL_TRACE("wavein", "ALSA %s: overrun", m_device.c_str());
            if (snd_pcm_prepare(m_pcm) < 0 || snd_pcm_start(m_pcm) < 0) {
                result.failed = true;
                return result;
            }
            continue;
        }
        if (got == -ESTRPIPE) {
            SONAVEL_TRACE("wavein", "ALSA %s: suspended", m_device.c_str());
            Recovery recovery = Resume();
            if (recovery == Recovery::Failed)
                result.failed = true;
            if (recovery != Recovery::Running)
                return result;
            continue;
        }
        // What remains, -EAGAIN or 0, means no sound yet, and the loop goes on to poll.
        if (got != -EAGAIN && got != 0) {
            result.failed = true;
            return result;
        }
        fds[0].fd = m_wakeFd;
        fds[0].events = POLLIN;
        // When a signal ends poll, revents is not filled in, yet the wake test below still reads
        // it; the zero keeps that test false.
        fds[0].revents = 0;
        if (snd_pcm_poll_descriptors(m_pcm, fds.data() + 1, count) != (int)count) {
            result.failed = true;
            return result;
        }
        int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno != EINTR) {
            result.failed = true;
            return result;
        }
        if (fds[0].revents & POLLIN) {
            DrainWake(m_wakeFd);
            return result;
        }
        unsigned short events = 0;
        // The PCM's raw poll results have to be translated by libasound before they mean anything,
        // and they are there only when poll reported something.
        if (ready > 0 &&
            snd_pcm_poll_descriptors_revents(m_pcm, fds.data() + 1, count, &events) < 0) {
            result.failed = true;
            return result;
        }
        if (events & (POLLERR | POLLNVAL)) {
            snd_pcm_state_t state = snd_pcm_state(m_pcm);
            // An overrun or a suspend also shows up as POLLERR. The next read then returns -EPIPE
            // or -ESTRPIPE and the branches above recover; in another state the error is final.
            if (state != SND_PCM_STATE_XRUN && state != SND_PCM_STATE_SUSPENDED) {
                result.failed = true;
                return result;
            }
        }
    }
}

} // namespace platform
