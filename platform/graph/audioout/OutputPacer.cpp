#include "graph/audioout/OutputPacer.h"

#include <algorithm>

namespace platform::graph::audioout {

namespace {
// A paced output holds a tenth of a second ahead of its clock.
constexpr DWORD kBufferDivisor = 10;
} // namespace

OutputPacer::OutputPacer(DWORD rate, bool paced)
    : m_rate(rate ? rate : 1), m_paced(paced),
      m_bufferFrames(std::max<ULONGLONG>(1, (rate ? rate : 1) / kBufferDivisor)) {
    MutexLock lock(m_lock);
    m_anchorTime = Clock::now();
}

ULONGLONG OutputPacer::PositionLocked(Clock::time_point now) {
    if (!m_paced)
        return m_written;
    if (m_paused)
        return m_held;
    if (now <= m_anchorTime)
        return std::min(m_anchorFrame, m_written);
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_anchorTime);
    ULONGLONG frames = (ULONGLONG)((__int128)elapsed.count() * m_rate / 1000000000);
    return std::min(m_written, m_anchorFrame + frames);
}

OutputPacer::Clock::time_point OutputPacer::ReachesLocked(ULONGLONG frame) {
    ULONGLONG frames = frame > m_anchorFrame ? frame - m_anchorFrame : 0;
    // Rounded up, so that the clock has reached the frame when the wait ends.
    auto nanoseconds = (long long)(((__int128)frames * 1000000000 + m_rate - 1) / m_rate);
    return m_anchorTime +
           std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

bool OutputPacer::AwaitRoom(ULONGLONG frames) {
    UniqueMutexLock lock(m_lock);
    ULONGLONG allowed = m_bufferFrames - std::min(frames, m_bufferFrames);
    for (;;) {
        if (m_aborted)
            return false;
        if (m_paused) {
            m_changed.wait(lock.native());
            continue;
        }
        if (!m_paced)
            return true;
        ULONGLONG position = PositionLocked(Clock::now());
        if (m_written - position <= allowed)
            return true;
        m_changed.wait_until(lock.native(), ReachesLocked(m_written - allowed));
    }
}

void OutputPacer::Written(ULONGLONG frames) {
    MutexLock lock(m_lock);
    if (m_paced && !m_paused) {
        Clock::time_point now = Clock::now();
        if (PositionLocked(now) >= m_written) {
            // The clock had run dry (or never ran): it starts from these frames, now.
            m_anchorFrame = m_written;
            m_anchorTime = now;
        }
    }
    m_written += frames;
}

bool OutputPacer::AwaitPlayed() {
    UniqueMutexLock lock(m_lock);
    for (;;) {
        if (m_aborted)
            return false;
        if (m_paused) {
            m_changed.wait(lock.native());
            continue;
        }
        if (!m_paced || PositionLocked(Clock::now()) >= m_written)
            return true;
        m_changed.wait_until(lock.native(), ReachesLocked(m_written));
    }
}

void OutputPacer::Pause() {
    {
        MutexLock lock(m_lock);
        if (m_paused)
            return;
        m_held = PositionLocked(Clock::now());
        m_paused = true;
    }
    m_changed.notify_all();
}

void OutputPacer::Resume() {
    {
        MutexLock lock(m_lock);
        if (!m_paused)
            return;
        m_paused = false;
        m_anchorFrame = m_held;
        m_anchorTime = Clock::now();
    }
    m_changed.notify_all();
}

void OutputPacer::Abort() {
    {
        MutexLock lock(m_lock);
        m_aborted = true;
    }
    m_changed.notify_all();
}

void OutputPacer::Reset() {
    {
        MutexLock lock(m_lock);
        m_aborted = false;
        Clock::time_point now = Clock::now();
        ULONGLONG position = PositionLocked(now);
        m_written = position;
        m_held = position;
        m_anchorFrame = position;
        m_anchorTime = now;
    }
    m_changed.notify_all();
}

ULONGLONG OutputPacer::Position() {
    MutexLock lock(m_lock);
    return PositionLocked(Clock::now());
}

} // namespace platform::graph::audioout
