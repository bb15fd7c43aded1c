// AudioRendererClock: the audio renderer's reference clock (IReferenceClock). Its time is the
// position of the output that is playing: the device's for ALSA, the monotonic clock's for
// the null and paced file outputs, the frames written for a fast file output. It stands
// still while the output is paused or has nothing to play, and while no output is attached
// (the graph is stopped); it never goes back, and a new output goes on from where the last
// one left it.
//
// A COM object of its own (SimpleObject), so that filters holding it as their sync source
// keep only the clock, not the renderer, alive; the renderer detaches its output before the
// output goes, and the clock then holds its time.
//
// Threads: any. Advise notifications are signalled from a thread of the clock's own, started
// at the first advise and joined when the clock is destroyed; it looks at the time again at
// least every few milliseconds, since the time moves with the device.
#pragma once

#include "com/SimpleObject.h"
#include "graph/FilterInterfaces.h"
#include "graph/audioout/AudioOutput.h"
#include "win32/ThreadSafety.h"

#include <condition_variable>
#include <thread>
#include <vector>

namespace platform::graph::filters {

class AudioRendererClock final
    : public platform::SimpleObject<IReferenceClock, IID_IReferenceClock> {
public:
    // With one reference, its creator's.
    AudioRendererClock() = default;

    // S_OK with the time in 100 ns units (S_FALSE when it equals the last time handed out);
    // E_POINTER.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    // Sets hEvent once the time reaches baseTime + streamTime (at once when it has): S_OK and
    // a cookie; E_POINTER; E_INVALIDARG for a null event or a time that is not positive.
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    // Releases hSemaphore once at startTime and once every periodTime after it until
    // Unadvise: S_OK and a cookie; E_POINTER; E_INVALIDARG for a null semaphore, a start
    // that is not positive or a period that is not.
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    // S_OK, or S_FALSE for a cookie that is not (or no longer) advised.
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    // The renderer's: the clock follows `output` (not owned; `rate` its frames per second)
    // from its current time on, until Detach; Detach returns once no call on the output runs.
    void Attach(audioout::AudioOutput* output, DWORD rate) EXCLUDES(m_lock);
    void Detach() EXCLUDES(m_lock);

private:
    ~AudioRendererClock() override;

    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period; // 0 for a one-time advise
        HANDLE handle;
    };

    REFERENCE_TIME TimeLocked() REQUIRES(m_lock);
    HRESULT AddLocked(const Advise& advise) REQUIRES(m_lock);
    void AdviseThread() EXCLUDES(m_lock);

    Mutex m_lock;
    std::condition_variable m_changed; // an advise added or removed, or the clock closing
    // guarded by m_lock
    audioout::AudioOutput* m_output GUARDED_BY(m_lock) = nullptr;
    DWORD m_rate GUARDED_BY(m_lock) = 1;
    REFERENCE_TIME m_base GUARDED_BY(m_lock) = 0; // the time at the output's frame 0
    REFERENCE_TIME m_last GUARDED_BY(m_lock) = 0; // the latest time handed out
    std::vector<Advise> m_advises GUARDED_BY(m_lock);
    DWORD_PTR m_nextCookie GUARDED_BY(m_lock) = 1;
    bool m_closing GUARDED_BY(m_lock) = false;
    std::thread m_thread GUARDED_BY(m_lock);
};

} // namespace platform::graph::filters
