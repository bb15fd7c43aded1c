// One open wave-in device: its queue of buffers and the device thread that fills them.
#pragma once

#include "winmm/WaveInDevice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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
    MMRESULT Reset();
    // On success the device is closed, the thread has ended and MM_WIM_CLOSE is posted; every
    // later call gives MMSYSERR_INVALHANDLE.
    MMRESULT Close();

private:
    void Run();
    // Makes the device thread leave Capture and stay out of it until Unpark.
    void Park(std::unique_lock<std::mutex>& lock);
    void Unpark();
    // Marks the head buffer done and posts it.
    void HandBackFront();
    void Notify(UINT message, LPARAM lParam);

    const std::unique_ptr<WaveInDevice> m_device;
    const HWAVEIN m_handle;
    const HWND m_window;
    std::thread m_thread;

    // Guarded by m_lock: the queue, the headers in it, and the device's state.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<WAVEHDR*> m_queue;
    bool m_started = false;
    bool m_failed = false;
    bool m_closed = false;
    bool m_capturing = false; // the device thread is inside Capture
    int m_parked = 0;         // callers waiting for, or holding, the device thread outside Capture
};

} // namespace platform
