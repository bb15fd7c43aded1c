/*
 * Fills queued WAVEHDRs on one device thread and posts a window message as each goes back.
 * AddBuffer appends to the queue; Run works on its head, with m_lock released while the device
 * captures. Start, Reset and Close first park that thread outside Capture, so the device's state
 * changes while nothing is being captured. m_changed serves both directions: it wakes Run when
 * there may be work, and parked callers when Capture has returned.
 */
#include "winmm/WaveInStream.h"

#include "win32/Trace.h"
#include "win32/Window.h"

#include <algorithm>

namespace platform {

WaveInStream::WaveInStream(std::unique_ptr<WaveInDevice> device, HWAVEIN handle, HWND window)
    : m_device(std::move(device)), m_handle(handle), m_window(window) {
    // Started in the body because m_thread is declared before m_lock and the queue: from the
    // initializer list, Run could use members not yet constructed.
    m_thread = std::thread([this] { Run(); });
}

WaveInStream::~WaveInStream() {
    // Only a stream that was never closed still has its thread; the device closes itself.
    if (m_thread.joinable()) {
        {
            MutexLock lock(m_lock);
            m_closed = true;
            m_device->Interrupt();
        }
        m_changed.notify_all();
        m_thread.join();
    }
}

void WaveInStream::Notify(UINT message, LPARAM lParam) {
    // PostMessageA does not wait for the window procedure, so this can be called with m_lock held
    // even if that procedure calls back into the stream.
    if (m_window)
        PostMessageA(m_window, message, (WPARAM)m_handle, lParam);
}

void WaveInStream::ParkLocked(UniqueMutexLock& lock) {
    // Counted before the wait, so Run cannot enter Capture again between leaving it and this
    // caller getting the mutex. Several callers may park at once; Run goes on when the last has
    // unparked.
    ++m_parked;
    m_device->Interrupt();
    // The wait lets go of the mutex and holds it again when it returns.
    m_changed.wait(lock.native(), [this]() NO_THREAD_SAFETY_ANALYSIS { return !m_capturing; });
}

void WaveInStream::UnparkLocked() {
    --m_parked;
    m_changed.notify_all();
}

void WaveInStream::HandBackFrontLocked() {
    WAVEHDR* header = m_queue.front();
    m_queue.pop_front();
    header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
    SONAVEL_TRACE("wavein", "%p: buffer %p handed back with %u of %u bytes", (void*)m_handle,
                  (void*)header, (unsigned)header->dwBytesRecorded,
                  (unsigned)header->dwBufferLength);
    Notify(MM_WIM_DATA, (LPARAM)header);
}

void WaveInStream::HandBackAllLocked() {
    while (!m_queue.empty())
        HandBackFrontLocked();
}

void WaveInStream::Run() {
    UniqueMutexLock lock(m_lock);
    for (;;) {
        m_changed.wait(lock.native(), [this]() NO_THREAD_SAFETY_ANALYSIS {
            return m_closed || (m_parked == 0 && m_started && !m_failed && !m_queue.empty());
        });
        if (m_closed)
            return;
        WAVEHDR* header = m_queue.front();
        BYTE* data = reinterpret_cast<BYTE*>(header->lpData);
        DWORD length = header->dwBufferLength;
        // The count so far goes into Capture and the new total replaces it. For a 1000-byte
        // buffer, a step giving 400 without handBack leaves it at the head, and the next Capture
        // starts from 400.
        DWORD recorded = header->dwBytesRecorded;
        m_capturing = true;
        lock.Unlock();
        WaveInCapture step = m_device->Capture(data, length, recorded);
        lock.Lock();
        m_capturing = false;
        m_changed.notify_all();
        // Only a parked caller takes buffers out of the queue, so the head is still `header`.
        header->dwBytesRecorded = std::min(step.recorded, length);
        if (step.failed) {
            SONAVEL_TRACE("wavein", "%p: the device failed; every buffer goes back",
                          (void*)m_handle);
            // Nothing clears this: from here AddBuffer and Start give MMSYSERR_NODRIVER.
            m_failed = true;
            HandBackAllLocked();
        } else if (step.handBack || header->dwBytesRecorded == length) {
            HandBackFrontLocked();
        }
    }
}

MMRESULT WaveInStream::PrepareHeader(WAVEHDR* header) {
    MutexLock lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    // Tested before WHDR_PREPARED, since a queued header has both flags and would otherwise be
    // reported as a success.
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
    MutexLock lock(m_lock);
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
    MutexLock lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    // A null pointer is accepted with length 0; such a buffer goes back after its first Capture,
    // as 0 recorded bytes already equal its length.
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
    UniqueMutexLock lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    if (m_failed)
        return MMSYSERR_NODRIVER;
    if (m_started)
        return MMSYSERR_NOERROR;
    ParkLocked(lock);
    MMRESULT result = m_device->Start();
    if (result == MMSYSERR_NOERROR)
        m_started = true;
    else
        SONAVEL_TRACE("wavein", "%p: start failed (%u)", (void*)m_handle, (unsigned)result);
    UnparkLocked();
    return result;
}

MMRESULT WaveInStream::Reset() {
    UniqueMutexLock lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    ParkLocked(lock);
    MMRESULT result = m_device->Reset();
    // Read after parking: the interrupted Capture may just have failed, and Run records that
    // before the wait in ParkLocked can return.
    if (m_failed)
        result = MMSYSERR_NOERROR;
    if (result != MMSYSERR_NOERROR)
        SONAVEL_TRACE("wavein", "%p: reset failed (%u); the buffers go back all the same",
                      (void*)m_handle, (unsigned)result);
    // The device thread is parked and sees an empty queue when it wakes: it uses none of
    // these headers again, whatever the device's own reset did.
    m_started = false;
    HandBackAllLocked();
    UnparkLocked();
    return result;
}

MMRESULT WaveInStream::Close() {
    UniqueMutexLock lock(m_lock);
    if (m_closed)
        return MMSYSERR_INVALHANDLE;
    if (!m_queue.empty())
        return WAVERR_STILLPLAYING;
    // An empty queue means Run is outside Capture, because the head stays queued while it is
    // filled. The wait therefore returns at once without releasing the mutex, and no buffer can be
    // added between the check above and m_closed.
    ParkLocked(lock);
    MMRESULT result = m_device->Close();
    // A device that has already failed counts as closed whatever its Close gives; otherwise an
    // error leaves the stream open and its thread running.
    if (result != MMSYSERR_NOERROR && !m_failed) {
        SONAVEL_TRACE("wavein", "%p: close failed (%u)", (void*)m_handle, (unsigned)result);
        UnparkLocked();
        return result;
    }
    m_closed = true;
    UnparkLocked();
    // Run needs the mutex to see m_closed and return, so joining with it held would deadlock.
    lock.Unlock();
    m_thread.join();
    SONAVEL_TRACE("wavein", "%p: closed", (void*)m_handle);
    Notify(MM_WIM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

} // namespace platform
