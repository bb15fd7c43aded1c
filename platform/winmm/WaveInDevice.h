// The backends behind wave input, and the one place that picks them from the settings.
#pragma once

#include "winmm/WaveIn.h"

#include <memory>

namespace platform {

// What one capture step did to the buffer at the head of the queue.
struct WaveInCapture {
    DWORD recorded = 0;    // bytes the buffer now holds, counted from its start
    bool handBack = false; // hand the buffer back now, though it is not full
    bool failed = false;   // the device is gone: hand every buffer back and capture no more
};

// A wave-in backend. Its owner makes one call at a time: Open before anything else, then the
// header calls, Start, Reset and Close from the callers' threads while no Capture runs, and
// Capture on the device thread. Interrupt may come from any thread at any time. Destroying an
// open device closes it.
class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;

    // Whether the device is there to be opened (for counting devices).
    virtual bool Present() { return true; }

    // Opens the device for a plain PCM format (already checked: 8 or 16 bits, 1 or 2
    // channels, consistent block align and byte rate).
    virtual MMRESULT Open(const WAVEFORMATEX& format) = 0;
    // The header calls need no device; a backend may refuse them.
    virtual MMRESULT PrepareHeader() { return MMSYSERR_NOERROR; }
    virtual MMRESULT UnprepareHeader() { return MMSYSERR_NOERROR; }
    virtual MMRESULT AddBuffer() { return MMSYSERR_NOERROR; }
    virtual MMRESULT Start() = 0;
    // Stops capturing; what was not yet captured is dropped.
    virtual MMRESULT Reset() = 0;
    virtual MMRESULT Close() = 0;

    // Captures into buffer[recorded, length), blocking until the buffer is full, the device
    // has something to hand back, or Interrupt is called (then it returns what it has soon).
    virtual WaveInCapture Capture(BYTE* buffer, DWORD length, DWORD recorded) = 0;
    // Makes a running Capture, or else the next one, return soon.
    virtual void Interrupt() = 0;
};

// The device SONAVEL_WAVEIN names (or the scripted device a test installed), not yet open;
// null when there is none.
std::unique_ptr<WaveInDevice> CreateWaveInDevice();

} // namespace platform
