#include "graph/EventQueue.h"

#include "com/Alloc.h"
#include "com/Variant.h"
#include "graph/EventCodes.h"
#include "graph/VfwErrors.h"
#include "win32/Handle.h"
#include "win32/Sync.h"
#include "win32/Trace.h"
#include "win32/Window.h"

#include <algorithm>
#include <chrono>

namespace platform::graph {

EventQueue::EventQueue() : m_eventHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

EventQueue::~EventQueue() {
    while (m_first != nullptr) {
        Event* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    delete m_completion;
    delete[] m_reported;
    if (m_eventHandle != nullptr)
        CloseHandle(m_eventHandle);
}

HRESULT EventQueue::GetEventHandle(OAEVENT* hEvent) {
    if (hEvent == nullptr)
        return E_POINTER;
    *hEvent = reinterpret_cast<OAEVENT>(m_eventHandle);
    return m_eventHandle != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT EventQueue::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                             LONG msTimeout) {
    if (lEventCode == nullptr || lParam1 == nullptr || lParam2 == nullptr)
        return E_POINTER;
    platform::UniqueMutexLock lock(m_lock);
    auto ready = [this]() NO_THREAD_SAFETY_ANALYSIS { return m_first != nullptr; };
    if (static_cast<DWORD>(msTimeout) == INFINITE)
        m_changed.wait(lock.native(), ready);
    else if (msTimeout > 0)
        m_changed.wait_for(lock.native(), std::chrono::milliseconds(msTimeout), ready);
    if (m_first == nullptr) {
        *lEventCode = 0;
        *lParam1 = *lParam2 = 0;
        return E_ABORT;
    }
    Event* event = m_first;
    m_first = event->next;
    if (m_first == nullptr) {
        m_last = nullptr;
        if (m_eventHandle != nullptr)
            ResetEvent(m_eventHandle);
    }
    *lEventCode = event->code;
    *lParam1 = event->param1;
    *lParam2 = event->param2;
    delete event;
    return S_OK;
}

HRESULT EventQueue::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    if (pEvCode == nullptr)
        return E_POINTER;
    *pEvCode = 0;
    platform::UniqueMutexLock lock(m_lock);
    if (!m_playing)
        return VFW_E_WRONG_STATE;
    auto done = [this]() NO_THREAD_SAFETY_ANALYSIS { return m_completed || !m_playing; };
    if (static_cast<DWORD>(msTimeout) == INFINITE)
        m_changed.wait(lock.native(), done);
    else if (msTimeout > 0)
        m_changed.wait_for(lock.native(), std::chrono::milliseconds(msTimeout), done);
    if (!m_completed)
        return m_playing ? E_ABORT : VFW_E_WRONG_STATE;
    *pEvCode = m_completionCode;
    return S_OK;
}

HRESULT EventQueue::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
    if (lEvCode == EC_OLE_EVENT) {
        SysFreeString(reinterpret_cast<BSTR>(lParam1));
        SysFreeString(reinterpret_cast<BSTR>(lParam2));
    }
    return S_OK;
}

HRESULT EventQueue::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
    platform::MutexLock lock(m_lock);
    m_window = hwnd;
    m_message = lMsg;
    m_instanceData = lInstanceData;
    return S_OK;
}

HRESULT EventQueue::SetNotifyFlags(LONG lNoNotifyFlags) {
    if (lNoNotifyFlags != 0 && lNoNotifyFlags != AM_MEDIAEVENT_NONOTIFY)
        return E_INVALIDARG;
    platform::MutexLock lock(m_lock);
    m_flags = lNoNotifyFlags;
    return S_OK;
}

HRESULT EventQueue::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    if (lplNoNotifyFlags == nullptr)
        return E_POINTER;
    platform::MutexLock lock(m_lock);
    *lplNoNotifyFlags = m_flags;
    return S_OK;
}

HRESULT EventQueue::BeginPlayback(int renderers) {
    platform::MutexLock lock(m_lock);
    if (m_completion == nullptr)
        m_completion = new (platform::nothrow) Event{};
    const int room = std::max(renderers, 1);
    if (m_completion != nullptr && m_reportedRoom < room) {
        delete[] m_reported;
        m_reported = new (platform::nothrow) LONG_PTR[room];
        m_reportedRoom = m_reported != nullptr ? room : 0;
    }
    if (m_completion == nullptr || m_reported == nullptr) {
        SONAVEL_TRACE("graph", "no room to record a playback's completion");
        return E_OUTOFMEMORY;
    }
    m_playing = true;
    m_completed = false;
    m_completionCode = 0;
    m_renderers = renderers;
    m_reportedCount = 0;
    return S_OK;
}

void EventQueue::EndPlayback() {
    {
        platform::MutexLock lock(m_lock);
        m_playing = false;
    }
    m_changed.notify_all();
}

HRESULT EventQueue::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    platform::MutexLock lock(m_lock);
    switch (code) {
    case EC_COMPLETE:
        if (!m_playing || m_completed)
            return S_OK;
        if (std::find(m_reported, m_reported + m_reportedCount, param2) ==
                m_reported + m_reportedCount &&
            m_reportedCount < m_reportedRoom)
            m_reported[m_reportedCount++] = param2;
        if (m_reportedCount >= m_renderers)
            CompleteLocked(S_OK, EC_COMPLETE);
        return S_OK;
    case EC_ERRORABORT: {
        if (!m_playing)
            return S_OK;
        SONAVEL_TRACE("graph", "streaming failure 0x%08X", static_cast<unsigned>(param1));
        HRESULT queued = QueueLocked(EC_ERRORABORT, param1, 0);
        if (!m_completed)
            CompleteLocked(static_cast<HRESULT>(param1), EC_ERRORABORT);
        return queued;
    }
    default:
        return QueueLocked(code, param1, param2);
    }
}

void EventQueue::CompleteLocked(HRESULT status, LONG completionCode) {
    m_completed = true;
    m_completionCode = completionCode;
    SONAVEL_TRACE("graph", "playback complete (0x%08X)", static_cast<unsigned>(status));
    Event* event = m_completion;
    m_completion = nullptr;
    *event = Event{EC_COMPLETE, status, 0, nullptr};
    LinkLocked(event);
}

HRESULT EventQueue::QueueLocked(LONG code, LONG_PTR param1, LONG_PTR param2) {
    Event* event = new (platform::nothrow) Event{code, param1, param2, nullptr};
    if (event == nullptr) {
        SONAVEL_TRACE("graph", "event %ld dropped: no room", static_cast<long>(code));
        return E_OUTOFMEMORY;
    }
    LinkLocked(event);
    return S_OK;
}

void EventQueue::LinkLocked(Event* event) {
    if (m_last != nullptr)
        m_last->next = event;
    else
        m_first = event;
    m_last = event;
    if (m_eventHandle != nullptr)
        SetEvent(m_eventHandle);
    m_changed.notify_all();
    if (m_window != 0 && !(m_flags & AM_MEDIAEVENT_NONOTIFY))
        PostMessageA(reinterpret_cast<HWND>(m_window), static_cast<UINT>(m_message), 0,
                     m_instanceData);
}

} // namespace platform::graph
