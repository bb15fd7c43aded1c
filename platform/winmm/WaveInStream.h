// One open wave-in device: its queue of buffers and the device thread that fills them.
#pragma once

#include "win32/ThreadSafety.h"
#include "winmm/WaveInDevice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

namespace platform {

class WaveInStream {
public:
    // Takes an opened device. `window` (may be null) is told of every handed-back buffer with
    // MM_WIM_DATA carrying `handle`. Starts the device thread; throws std::system_error when
    // it cannot be made.
    WaveInStream(std::unique_ptr<WaveInDevice> device, HWAVEIN handle, HWND window);
    ~WaveInStream();
    WaveInStream(const WaveInStream&) = delete;
    WaveInStream& operator=(const WaveInStream&) = delete;

    // The calls of the same names, from any thread; `header` was checked to be non-null.
    MMRESULT PrepareHeader(WAVEHDR* header);
    MMRESULT UnprepareHeader(WAVEHDR* header);
    MMRESULT AddBuffer(WAVEHDR* header);
    MMRESULT Start();
    // Stops the device thread's use of every queued header and hands each back done, whatever
    // the device's own reset gave; that result is returned (MMSYSERR_NOERROR once the device
    // has failed). Nothing touches a handed-back header afterwards.
    MMRESULT Reset();
    // On success the device is closed, the thread has ended and MM_WIM_CLOSE is posted; every
    // later call gives MMSYSERR_INVALHANDLE.
    MMRESULT Close();

private:
    void Run();
    // Makes the device thread leave Capture and stay out of it until Unpark.
    void ParkLocked(UniqueMutexLock& lock) REQUIRES(m_lock);
    void UnparkLocked() REQUIRES(m_lock);
    // Marks the head buffer done and posts it.
    void HandBackFrontLocked() REQUIRES(m_lock);
    void HandBackAllLocked() REQUIRES(m_lock);
    void Notify(UINT message, LPARAM lParam);

    const std::unique_ptr<WaveInDevice> m_device;
    const HWAVEIN m_handle;
    const HWND m_window;
    std::thread m_thread;

    // Guarded by m_lock: the queue, the headers in it, and the device's state. The device's
    // calls other than Capture and Interrupt are made under it, with the device thread parked.
    Mutex m_lock;
    std::condition_variable m_changed;
    std::deque<WAVEHDR*> m_queue GUARDED_BY(m_lock);
    bool m_started GUARDED_BY(m_lock) = false;
    bool m_failed GUARDED_BY(m_lock) = false;
    bool m_closed GUARDED_BY(m_lock) = false;
    bool m_capturing GUARDED_BY(m_lock) = false; // the device thread is inside Capture
    // Callers waiting for, or holding, the device thread outside Capture.
    int m_parked GUARDED_BY(m_lock) = 0;
};

} // namespace platform
