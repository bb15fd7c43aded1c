// The backends behind the audio renderer, and the one place that picks them from the settings.
//
// SONAVEL_WAVEOUT names the output: "alsa" (the default) or "alsa:DEVICE" (an ALSA PCM name)
// play through libasound; "null" is silent and paced by the monotonic clock; "file:PATH.wav"
// writes what is played as a WAV file, paced, and "file:PATH.wav,fast" without pacing.
#pragma once

#include "graph/audioout/AudioFormat.h"

#include <memory>

namespace platform::graph::audioout {

// One opened audio output. It plays interleaved frames of the format it was opened for.
//
// Threads: one thread at a time makes the streaming calls (Write, Drain); Pause, Resume,
// Position and Abort may come from any other thread meanwhile; Reset and destruction come
// while no streaming call runs. A new output runs: what is written plays at once.
//
// Results: S_OK when the call did its work; S_FALSE when Abort cut it short (the output stays
// aborted, and every streaming call returns S_FALSE at once, until Reset); a failure HRESULT
// when the device failed (a full disk gives HRESULT_FROM_WIN32(ERROR_DISK_FULL)). After a
// failure every streaming call fails; the owner reports it and destroys the output.
class AudioOutput {
public:
    // Closes the output; a file output gets its header sizes right first.
    virtual ~AudioOutput() = default;

    // Plays `bytes` (a whole number of frames, else E_INVALIDARG). Blocks while the output is
    // paused, and while the device's buffer is full (for paced outputs: until the clock is
    // near enough to what was written).
    virtual HRESULT Write(const BYTE* data, ULONG bytes) = 0;
    // Blocks until everything written has been played (a file output then finishes its
    // header). Blocks while paused.
    virtual HRESULT Drain() = 0;

    // Holds the playback and its position; a Write or Drain blocks until Resume or Abort.
    virtual void Pause() = 0;
    // Plays on from the position held.
    virtual void Resume() = 0;
    // Frames played since the output was opened: the device's position for ALSA, the
    // monotonic clock's for null and paced file outputs (never ahead of what was written),
    // the frames written for a fast file output. Held while paused.
    virtual ULONGLONG Position() = 0;

    // Makes a blocked Write or Drain return S_FALSE soon, and the next ones at once. What is
    // buffered but not yet played is dropped by Reset.
    virtual void Abort() = 0;
    // After Abort: drops what was written and not yet played, and makes the output usable
    // again, running or paused as it was, its position where playback stood.
    virtual void Reset() = 0;
};

// Opens the output SONAVEL_WAVEOUT names for `format`. With "alsa" (or no setting) and no
// ALSA output that opens, a null output is opened instead. A setting that names no output
// (an unknown name, "file:" without a path, an unknown option) is named on standard error
// and gives E_INVALIDARG; an output that does not open gives its failure (an ALSA device
// named with "alsa:DEVICE" that does not open gives VFW_E_NO_AUDIO_HARDWARE, a file that
// cannot be created its Win32 error as an HRESULT); E_OUTOFMEMORY when the output object
// cannot be allocated.
HRESULT OpenAudioOutput(const AudioFormat& format, std::unique_ptr<AudioOutput>* output);

} // namespace platform::graph::audioout
