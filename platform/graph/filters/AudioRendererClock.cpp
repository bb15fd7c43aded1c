#include "graph/filters/AudioRendererClock.h"

#include "win32/Sync.h"

#include <algorithm>
#include <chrono>

namespace platform::graph::filters {

namespace {
// How often the advise thread looks at a clock that may have moved.
constexpr auto kAdviseTick = std::chrono::milliseconds(5);
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
} // namespace

AudioRendererClock::~AudioRendererClock() {
    std::thread thread;
    {
        MutexLock lock(m_lock);
        m_closing = true;
        thread.swap(m_thread);
    }
    m_changed.notify_all();
    if (thread.joinable())
        thread.join();
}

REFERENCE_TIME AudioRendererClock::TimeLocked() {
    if (m_output) {
        ULONGLONG frames = m_output->Position();
        REFERENCE_TIME time =
            m_base + (REFERENCE_TIME)((__int128)frames * kUnitsPerSecond / m_rate);
        m_last = std::max(m_last, time);
    }
    return m_last;
}

STDMETHODIMP AudioRendererClock::GetTime(REFERENCE_TIME* pTime) {
    if (!pTime)
        return E_POINTER;
    MutexLock lock(m_lock);
    REFERENCE_TIME before = m_last;
    *pTime = TimeLocked();
    return *pTime == before ? S_FALSE : S_OK;
}

void AudioRendererClock::Attach(audioout::AudioOutput* output, DWORD rate) {
    MutexLock lock(m_lock);
    m_base = TimeLocked();
    m_output = output;
    m_rate = rate ? rate : 1;
}

void AudioRendererClock::Detach() {
    MutexLock lock(m_lock);
    TimeLocked();
    m_output = nullptr;
}

HRESULT AudioRendererClock::AddLocked(const Advise& advise) {
    m_advises.push_back(advise);
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&AudioRendererClock::AdviseThread, this);
        } catch (...) {
            m_advises.pop_back();
            return E_OUTOFMEMORY;
        }
    }
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP AudioRendererClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                            HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie)
        return E_POINTER;
    *pdwAdviseCookie = 0;
    if (!hEvent || baseTime + streamTime <= 0)
        return E_INVALIDARG;
    MutexLock lock(m_lock);
    Advise advise{m_nextCookie++, baseTime + streamTime, 0, (HANDLE)hEvent};
    HRESULT result = AddLocked(advise);
    if (SUCCEEDED(result))
        *pdwAdviseCookie = advise.cookie;
    return result;
}

STDMETHODIMP AudioRendererClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie)
        return E_POINTER;
    *pdwAdviseCookie = 0;
    if (!hSemaphore || startTime <= 0 || periodTime <= 0)
        return E_INVALIDARG;
    MutexLock lock(m_lock);
    Advise advise{m_nextCookie++, startTime, periodTime, (HANDLE)hSemaphore};
    HRESULT result = AddLocked(advise);
    if (SUCCEEDED(result))
        *pdwAdviseCookie = advise.cookie;
    return result;
}

STDMETHODIMP AudioRendererClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    MutexLock lock(m_lock);
    auto found = std::find_if(m_advises.begin(), m_advises.end(),
                              [&](const Advise& a) { return a.cookie == dwAdviseCookie; });
    if (found == m_advises.end())
        return S_FALSE;
    m_advises.erase(found);
    m_changed.notify_all();
    return S_OK;
}

void AudioRendererClock::AdviseThread() {
    UniqueMutexLock lock(m_lock);
    while (!m_closing) {
        REFERENCE_TIME now = TimeLocked();
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            if (it->period == 0) {
                SetEvent(it->handle);
                it = m_advises.erase(it);
                continue;
            }
            // One release per period that has come, so a late look loses none.
            LONG count = (LONG)std::min<REFERENCE_TIME>((now - it->due) / it->period + 1, 0x7FFF);
            ReleaseSemaphore(it->handle, count, nullptr);
            it->due += count * it->period;
            ++it;
        }
        if (m_advises.empty())
            m_changed.wait(lock.native());
        else
            m_changed.wait_for(lock.native(), kAdviseTick);
    }
}

} // namespace platform::graph::filters
