#include "graph/SystemClock.h"

#include "com/Alloc.h"
#include "win32/Sync.h"

#include <chrono>
#include <ctime>
#include <system_error>

namespace platform::graph {

HRESULT SystemClock::Create(IReferenceClock** ppClock) {
    if (ppClock == nullptr)
        return E_POINTER;
    *ppClock = new (platform::nothrow) SystemClock;
    return *ppClock != nullptr ? S_OK : E_OUTOFMEMORY;
}

SystemClock::~SystemClock() {
    std::thread thread;
    {
        platform::MutexLock lock(m_lock);
        m_quit = true;
        thread = std::move(m_thread);
    }
    m_changed.notify_all();
    if (thread.joinable())
        thread.join();
}

STDMETHODIMP SystemClock::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
        *ppv = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SystemClock::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) SystemClock::Release() {
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

REFERENCE_TIME SystemClock::Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<REFERENCE_TIME>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

STDMETHODIMP SystemClock::GetTime(REFERENCE_TIME* pTime) {
    if (pTime == nullptr)
        return E_POINTER;
    *pTime = Now();
    return S_OK;
}

STDMETHODIMP SystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                     HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    if (pdwAdviseCookie == nullptr)
        return E_POINTER;
    if (hEvent == 0 || baseTime + streamTime <= 0)
        return E_INVALIDARG;
    return Advise(baseTime + streamTime, 0, hEvent, pdwAdviseCookie);
}

STDMETHODIMP SystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                         HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    if (pdwAdviseCookie == nullptr)
        return E_POINTER;
    if (hSemaphore == 0 || periodTime <= 0 || startTime < 0)
        return E_INVALIDARG;
    return Advise(startTime, periodTime, hSemaphore, pdwAdviseCookie);
}

HRESULT SystemClock::Advise(REFERENCE_TIME due, REFERENCE_TIME period, DWORD_PTR handle,
                            DWORD_PTR* cookie) {
    {
        platform::MutexLock lock(m_lock);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { ServeAdvises(); });
            } catch (const std::system_error&) {
                return E_OUTOFMEMORY;
            }
        }
        *cookie = m_nextCookie++;
        m_advices[*cookie] = Advice{due, period, handle};
    }
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP SystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    platform::MutexLock lock(m_lock);
    return m_advices.erase(dwAdviseCookie) != 0 ? S_OK : S_FALSE;
}

void SystemClock::ServeAdvises() {
    platform::UniqueMutexLock lock(m_lock);
    while (!m_quit) {
        REFERENCE_TIME now = Now();
        REFERENCE_TIME next = 0;
        for (auto it = m_advices.begin(); it != m_advices.end();) {
            Advice& advice = it->second;
            if (advice.due <= now) {
                if (advice.period == 0) {
                    SetEvent(reinterpret_cast<HANDLE>(advice.handle));
                    it = m_advices.erase(it);
                    continue;
                }
                ReleaseSemaphore(reinterpret_cast<HANDLE>(advice.handle), 1, nullptr);
                advice.due += advice.period * ((now - advice.due) / advice.period + 1);
            }
            if (next == 0 || advice.due < next)
                next = advice.due;
            ++it;
        }
        if (next == 0)
            m_changed.wait(lock.native());
        else
            m_changed.wait_for(lock.native(), std::chrono::microseconds((next - now + 9) / 10));
    }
}

} // namespace platform::graph
