// The clock and the gate of an output that has no device under it: pause, abort and, when
// paced, a monotonic clock that plays `rate` frames a second out of a short buffer, as a sound
// card would. A clock that runs out of frames stops (an underrun) and starts again from the
// next frames written.
#pragma once

#include "win32/ThreadSafety.h"
#include "win32/Types.h"

#include <chrono>
#include <condition_variable>

namespace platform::graph::audioout {

class OutputPacer {
public:
    // `paced` false: nothing waits but a pause, and the position is the frames written.
    OutputPacer(DWORD rate, bool paced);

    // Frames the buffer holds ahead of the clock; writes come in pieces of at most this.
    ULONGLONG BufferFrames() const { return m_bufferFrames; }

    // Waits until `frames` more may be written: while paused, and when paced while they would
    // put more than the buffer ahead of the clock. False when aborted (at once if it was).
    bool AwaitRoom(ULONGLONG frames) EXCLUDES(m_lock);
    // Counts `frames` as written, after AwaitRoom allowed them.
    void Written(ULONGLONG frames) EXCLUDES(m_lock);
    // Waits until the clock has reached every frame written (not while paused). False when
    // aborted.
    bool AwaitPlayed() EXCLUDES(m_lock);

    // Any thread.
    void Pause() EXCLUDES(m_lock);
    void Resume() EXCLUDES(m_lock);
    void Abort() EXCLUDES(m_lock);
    // Ends an abort; frames written but not yet played are dropped.
    void Reset() EXCLUDES(m_lock);
    ULONGLONG Position() EXCLUDES(m_lock);

private:
    using Clock = std::chrono::steady_clock;
    ULONGLONG PositionLocked(Clock::time_point now) REQUIRES(m_lock);
    // When the running clock reaches `frame`.
    Clock::time_point ReachesLocked(ULONGLONG frame) REQUIRES(m_lock);

    const DWORD m_rate;
    const bool m_paced;
    const ULONGLONG m_bufferFrames;

    Mutex m_lock;
    std::condition_variable m_changed; // pause, resume and abort, under m_lock
    // Guarded by m_lock.
    ULONGLONG m_written GUARDED_BY(m_lock) = 0;
    bool m_paused GUARDED_BY(m_lock) = false;
    bool m_aborted GUARDED_BY(m_lock) = false;
    ULONGLONG m_held GUARDED_BY(m_lock) = 0; // the position while paused
    // The running clock stood at m_anchorFrame at m_anchorTime.
    ULONGLONG m_anchorFrame GUARDED_BY(m_lock) = 0;
    Clock::time_point m_anchorTime GUARDED_BY(m_lock);
};

} // namespace platform::graph::audioout
