#include "winmm/WaveInStream.h"

#include "win32/Window.h"

#include <algorithm>

namespace platform {

WaveInStream::WaveInStream(std::unique_ptr<WaveInDevice> device, HWAVEIN handle, HWND window)
    : m_device(std::move(device)), m_handle(handle), m_window(window) {
    m_thread = std::thread([this] { Run(); });
}

WaveInStream::~WaveInStream() {
    // Only a stream that was never closed still has its thread; the device closes itself.
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_closed = true;
            m_device->Interrupt();
        }
        m_changed.notify_all();
        m_thread.join();
    }
}

void WaveInStream::Notify(UINT message, LPARAM lParam) {
    if (m_window)
        PostMessageA(m_window, message, (WPARAM)m_handle, lParam);
}

void WaveInStream::Park(std::unique_lock<std::mutex>& lock) {
    ++m_parked;
    m_device->Interrupt();
    m_changed.wait(lock, [this] { return !m_capturing; });
}

void WaveInStream::Unpark() {
    --m_parked;
    m_changed.notify_all();
}

void WaveInStream::HandBackFront() {
    WAVEHDR* header = m_queue.front();
    m_queue.pop_front();
    header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
    Notify(MM_WIM_DATA, (LPARAM)header);
}

void WaveInStream::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_closed || (m_parked == 0 && m_started && !m_failed && !m_queue.empty());
        });
        if (m_closed)
            return;
        WAVEHDR* header = m_queue.front();
        BYTE* data = reinterpret_cast<BYTE*>(header->lpData);
        DWORD length = header->dwBufferLength;
        DWORD recorded = header->dwBytesRecorded;
        m_capturing = true;
        lock.unlock();
        WaveInCapture step = m_device->Capture(data, length, recorded);
        lock.lock();
        m_capturing = false;
        m_changed.notify_all();
        // Only a parked caller takes buffers out of the queue, so the head is still `header`.
        header->dwBytesRecorded = std::min(step.recorded, length);
        if (step.failed) {
            m_failed = true;
            while (!m_queue.empty())
                HandBackFront();
        } else if (step.handBack || header->dwBytesRecorded == length) {
            HandBackFront();
        }
    }
}

MMRESULT WaveInStream::PrepareHeader(WAVEHDR* header) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (header->dwFlags & WHDR_PREPARED)
        return MMSYSERR_NOERROR;
    MMRESULT result = m_device->PrepareHeader();
    if (result == MMSYSERR_NOERROR)
        header->dwFlags |= WHDR_PREPARED;
    return result;
}

MMRESULT WaveInStream::UnprepareHeader(WAVEHDR* header) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (!(header->dwFlags & WHDR_PREPARED))
        return MMSYSERR_NOERROR;
    MMRESULT result = m_device->UnprepareHeader();
    if (result == MMSYSERR_NOERROR)
        header->dwFlags &= ~(DWORD)WHDR_PREPARED;
    return result;
}

MMRESULT WaveInStream::AddBuffer(WAVEHDR* header) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (!header->lpData && header->dwBufferLength > 0)
        return MMSYSERR_INVALPARAM;
    if (m_failed)
        return MMSYSERR_NODRIVER;
    MMRESULT result = m_device->AddBuffer();
    if (result != MMSYSERR_NOERROR)
        return result;
    header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    m_queue.push_back(header);
    m_changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInStream::Start() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    if (m_failed)
        return MMSYSERR_NODRIVER;
    if (m_started)
        return MMSYSERR_NOERROR;
    Park(lock);
    MMRESULT result = m_device->Start();
    if (result == MMSYSERR_NOERROR)
        m_started = true;
    Unpark();
    return result;
}

MMRESULT WaveInStream::Reset() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    Park(lock);
    MMRESULT result = m_device->Reset();
    if (result != MMSYSERR_NOERROR && !m_failed) {
        Unpark();
        return result;
    }
    m_started = false;
    while (!m_queue.empty())
        HandBackFront();
    Unpark();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInStream::Close() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    if (!m_queue.empty())
        return WAVERR_STILLPLAYING;
    Park(lock);
    MMRESULT result = m_device->Close();
    if (result != MMSYSERR_NOERROR && !m_failed) {
        Unpark();
        return result;
    }
    m_closed = true;
    Unpark();
    lock.unlock();
    m_thread.join();
    Notify(MM_WIM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

} // namespace platform
