/*
 * Runs wave input from a test's script in place of real sound. The device passes its control calls
 * to a shared WaveInScript, which logs them and answers with success or a planned failure, while
 * Capture blocks until the script has a step to play or Interrupt is called. The test's thread and
 * the device thread meet at the script's m_lock and m_changed, which also cover the device's
 * interrupt flag. A global slot under its own lock holds the installed script for whoever creates
 * the device.
 */
#include "winmm/WaveInScripted.h"

#include <algorithm>
#include <cstring>

namespace platform {

using testing::WaveInCall;
using testing::WaveInScript;

class WaveInScriptedDevice : public WaveInDevice {
public:
    explicit WaveInScriptedDevice(std::shared_ptr<WaveInScript> script)
        : m_script(std::move(script)) {}

    MMRESULT Open(const WAVEFORMATEX&) override { return m_script->Record(WaveInCall::Open); }
    MMRESULT PrepareHeader() override { return m_script->Record(WaveInCall::PrepareHeader); }
    MMRESULT UnprepareHeader() override { return m_script->Record(WaveInCall::UnprepareHeader); }
    MMRESULT AddBuffer() override { return m_script->Record(WaveInCall::AddBuffer); }
    MMRESULT Start() override { return m_script->Record(WaveInCall::Start); }
    MMRESULT Reset() override { return m_script->Record(WaveInCall::Reset); }
    MMRESULT Close() override { return m_script->Record(WaveInCall::Close); }

    WaveInCapture Capture(BYTE* buffer, DWORD length, DWORD recorded) override {
        UniqueMutexLock lock(m_script->m_lock);
        m_script->m_changed.wait(lock.native(), [this]() NO_THREAD_SAFETY_ANALYSIS {
            return m_interrupted || !m_script->m_steps.empty();
        });
        // Cleared even when a step is waiting too: that step is then delivered and the interrupt
        // counts as served.
        m_interrupted = false;
        WaveInCapture result;
        result.recorded = recorded;
        if (m_script->m_steps.empty())
            return result;
        WaveInScript::Step step = std::move(m_script->m_steps.front());
        m_script->m_steps.pop_front();
        // A step describes the buffer from its start, so the bytes go to offset 0 and not after
        // `recorded`.
        size_t copied = std::min<size_t>(step.bytes.size(), length);
        if (copied)
            std::memcpy(buffer, step.bytes.data(), copied);
        if (step.fail) {
            result.recorded = (DWORD)copied;
            result.failed = true;
        } else {
            // The count reported is the script's own and need not match the bytes copied: 4 bytes
            // with `recorded` at 100 and a buffer of 64 report 64.
            result.recorded = std::min(step.recorded, length);
            result.handBack = true;
        }
        return result;
    }

    void Interrupt() override {
        {
            MutexLock lock(m_script->m_lock);
            m_interrupted = true;
        }
        m_script->m_changed.notify_all();
    }

private:
    // Shared, so the script outlives its removal from the global slot for as long as the device
    // exists.
    const std::shared_ptr<WaveInScript> m_script;
    bool m_interrupted GUARDED_BY(m_script->m_lock) = false;
};

std::unique_ptr<WaveInDevice> CreateScriptedWaveInDevice(std::shared_ptr<WaveInScript> script) {
    return std::make_unique<WaveInScriptedDevice>(std::move(script));
}

} // namespace platform

namespace platform::testing {

namespace {
Mutex g_installLock;
std::shared_ptr<WaveInScript> g_installed GUARDED_BY(g_installLock);
} // namespace

void WaveInScript::Fill(const std::vector<BYTE>& bytes, DWORD recorded) {
    {
        MutexLock lock(m_lock);
        m_steps.push_back(Step{bytes, recorded, false});
    }
    m_changed.notify_all();
}

void WaveInScript::Fail(const std::vector<BYTE>& bytesSoFar) {
    {
        MutexLock lock(m_lock);
        m_steps.push_back(Step{bytesSoFar, 0, true});
    }
    m_changed.notify_all();
}

void WaveInScript::FailCall(WaveInCall call, MMRESULT result, int nth) {
    MutexLock lock(m_lock);
    // Counting starts with the next matching call, not with those already logged: with `nth` 2 the
    // next one succeeds and the one after fails. Values below 1 count as 1.
    m_failures.push_back(Failure{call, std::max(nth, 1), result});
}

std::vector<WaveInCall> WaveInScript::Calls() const {
    MutexLock lock(m_lock);
    return m_calls;
}

size_t WaveInScript::PendingSteps() const {
    MutexLock lock(m_lock);
    return m_steps.size();
}

MMRESULT WaveInScript::Record(WaveInCall call) {
    MutexLock lock(m_lock);
    // Logged before the outcome is known, so failed calls appear in Calls as well.
    m_calls.push_back(call);
    MMRESULT result = MMSYSERR_NOERROR;
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        // Only entries for this call count down, and they all do, even after one has come due. If
        // two come due together, both are erased and the first one's error is returned.
        if (it->call == call && --it->remaining == 0) {
            if (result == MMSYSERR_NOERROR)
                result = it->result;
            it = m_failures.erase(it);
        } else {
            ++it;
        }
    }
    return result;
}

std::shared_ptr<WaveInScript> InstallScriptedWaveIn() {
    auto script = std::make_shared<WaveInScript>();
    MutexLock lock(g_installLock);
    // Replaces a script installed earlier; devices made from that one keep using it.
    g_installed = script;
    return script;
}

void RemoveScriptedWaveIn() {
    MutexLock lock(g_installLock);
    g_installed.reset();
}

std::shared_ptr<WaveInScript> InstalledWaveInScript() {
    MutexLock lock(g_installLock);
    return g_installed;
}

} // namespace platform::testing
