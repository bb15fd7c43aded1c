// SystemClock: the graph's default reference clock, for graphs whose filters offer none: the
// monotonic clock of the machine in 100 ns units. Advise requests are served by one thread of
// the clock's own, started by the first of them and ended with the clock: AdviseTime sets an
// event once at baseTime + streamTime, AdvisePeriodic releases a semaphore once per period
// from startTime on. Every method may be called from any thread.
#pragma once

#include "graph/FilterInterfaces.h"
#include "win32/ThreadSafety.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

namespace platform::graph {

class SystemClock final : public IReferenceClock {
public:
    // A new clock as IReferenceClock with one reference; E_OUTOFMEMORY.
    static HRESULT Create(IReferenceClock** ppClock);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    // E_INVALIDARG for a null handle or a time at or below 0.
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    // E_INVALIDARG for a null handle or a period at or below 0.
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    // S_FALSE when the cookie is not (or no longer) advised.
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    // The monotonic time in 100 ns units, as GetTime gives it.
    static REFERENCE_TIME Now();

private:
    SystemClock() = default;
    ~SystemClock();
    HRESULT Advise(REFERENCE_TIME due, REFERENCE_TIME period, DWORD_PTR handle,
                   DWORD_PTR* cookie);
    void ServeAdvises();

    struct Advice {
        REFERENCE_TIME due;
        REFERENCE_TIME period; // 0: once, an event; else a semaphore
        DWORD_PTR handle;
    };

    std::atomic<ULONG> m_refs{1};
    platform::Mutex m_lock;
    std::condition_variable m_changed;
    // guarded by m_lock
    std::map<DWORD_PTR, Advice> m_advices GUARDED_BY(m_lock);
    DWORD_PTR m_nextCookie GUARDED_BY(m_lock) = 1;
    bool m_quit GUARDED_BY(m_lock) = false;
    std::thread m_thread GUARDED_BY(m_lock);
};

} // namespace platform::graph
