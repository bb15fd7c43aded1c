// A scripted wave-in device for tests: buffers filled from a script, and calls made to fail.
#pragma once

#include "win32/ThreadSafety.h"
#include "winmm/WaveInDevice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <vector>

namespace platform {
class WaveInScriptedDevice;
namespace testing {
class WaveInScript;
}
// A device following `script`.
std::unique_ptr<WaveInDevice>
CreateScriptedWaveInDevice(std::shared_ptr<testing::WaveInScript> script);
} // namespace platform

namespace platform::testing {

enum class WaveInCall { Open, PrepareHeader, UnprepareHeader, AddBuffer, Start, Reset, Close };

// What the scripted device does. Its steps are taken in order by whichever device is open, one
// per buffer, as soon as a buffer is queued and the device started; when they run out the
// device waits (filling nothing) for more steps, a reset or a close. Steps and failures may be
// added at any time from any thread.
class WaveInScript {
public:
    // The next buffer gets `bytes` (as many as fit) and is handed back with `recorded` bytes
    // recorded (cut to its length), which need not match the bytes written.
    void Fill(const std::vector<BYTE>& bytes, DWORD recorded);
    void Fill(const std::vector<BYTE>& bytes) { Fill(bytes, (DWORD)bytes.size()); }
    // The device fails while filling the next buffer, when that buffer holds `bytesSoFar`.
    void Fail(const std::vector<BYTE>& bytesSoFar);
    // The nth call of that kind from now on (1: the next) fails with `result`; a failing open,
    // start, reset or close leaves the device as it was.
    void FailCall(WaveInCall call, MMRESULT result, int nth = 1);

    // Every call that reached a scripted device so far, failed ones included.
    std::vector<WaveInCall> Calls() const;
    size_t PendingSteps() const;

private:
    friend class platform::WaveInScriptedDevice;
    struct Step {
        std::vector<BYTE> bytes;
        DWORD recorded = 0;
        bool fail = false;
    };
    struct Failure {
        WaveInCall call;
        int remaining;
        MMRESULT result;
    };
    MMRESULT Record(WaveInCall call);

    // The script's state, shared by every device following it.
    mutable Mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Step> m_steps GUARDED_BY(m_lock);
    std::vector<Failure> m_failures GUARDED_BY(m_lock);
    std::vector<WaveInCall> m_calls GUARDED_BY(m_lock);
};

// Every waveInOpen from now on uses a scripted device following the returned script, whatever
// SONAVEL_WAVEIN says, until RemoveScriptedWaveIn. Devices already open keep their script.
std::shared_ptr<WaveInScript> InstallScriptedWaveIn();
void RemoveScriptedWaveIn();

// The installed script, or null.
std::shared_ptr<WaveInScript> InstalledWaveInScript();

} // namespace platform::testing
