// EventQueue: the events a filter graph keeps for its application (IMediaEventEx), and the
// accounting that turns the renderers' reports into one EC_COMPLETE per playback.
//
// Filters report from their streaming threads through Notify; the application collects on its
// own thread through GetEvent; the graph marks the playbacks (BeginPlayback when it leaves
// Stopped, EndPlayback when it stops). Each queued event sets the event handle and, when a
// window is set and notification is on, posts the window's message (PostMessage: it arrives on
// the window's thread). Every method may be called from any thread; the queue's lock is taken
// alone, never around a call into a filter.
//
// Within a playback: EC_COMPLETE from a renderer is counted, and when every renderer of the
// playback has reported, one EC_COMPLETE is queued (param1 S_OK, param2 0). EC_ERRORABORT is
// queued as it comes and, the first time, followed by an EC_COMPLETE with the failure as
// param1, so an application waiting for the end always gets it: that EC_COMPLETE's record is
// made when the playback begins, so it is queued even when no other event can be. Outside a
// playback (stopped, or stopping) both are dropped. Other codes are queued as they come.
#pragma once

#include "graph/Control.h"
#include "win32/ThreadSafety.h"

#include <condition_variable>

namespace platform::graph {

class EventQueue {
public:
    EventQueue();
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // A manual-reset event set while events are queued; it stays the queue's.
    HRESULT GetEventHandle(OAEVENT* hEvent);
    // The oldest event; waits up to msTimeout (INFINITE: for ever; 0: not at all): E_ABORT
    // when none came.
    HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout);
    // Waits for the end of the current playback: S_OK with EC_COMPLETE or EC_ERRORABORT,
    // E_ABORT on the time-out, VFW_E_WRONG_STATE outside a playback.
    HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode);
    HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2);
    // A null window is accepted: nothing is posted then.
    HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData);
    // 0 or AM_MEDIAEVENT_NONOTIFY (no messages); E_INVALIDARG otherwise.
    HRESULT SetNotifyFlags(LONG lNoNotifyFlags);
    HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags);

    // A playback begins with this many renderers to hear EC_COMPLETE from: S_OK, or
    // E_OUTOFMEMORY (the playback does not begin) when its completion, or the renderers'
    // reports, cannot be recorded.
    HRESULT BeginPlayback(int renderers);
    // The playback ends: later completions and aborts are dropped.
    void EndPlayback();

    // IMediaEventSink::Notify: a filter's event. S_OK; E_OUTOFMEMORY when the event itself
    // cannot be queued (the completion that follows an EC_ERRORABORT still is).
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2);

private:
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
        Event* next;
    };
    HRESULT QueueLocked(LONG code, LONG_PTR param1, LONG_PTR param2) REQUIRES(m_lock);
    void LinkLocked(Event* event) REQUIRES(m_lock);
    void CompleteLocked(HRESULT status, LONG completionCode) REQUIRES(m_lock);

    platform::Mutex m_lock;
    std::condition_variable m_changed;
    HANDLE m_eventHandle; // manual reset, set while events are queued
    // guarded by m_lock; the queued events, oldest first, owned
    Event* m_first GUARDED_BY(m_lock) = nullptr;
    Event* m_last GUARDED_BY(m_lock) = nullptr;
    // The current playback's EC_COMPLETE, owned until it is queued.
    Event* m_completion GUARDED_BY(m_lock) = nullptr;
    OAHWND m_window GUARDED_BY(m_lock) = 0;
    LONG m_message GUARDED_BY(m_lock) = 0;
    LONG_PTR m_instanceData GUARDED_BY(m_lock) = 0;
    LONG m_flags GUARDED_BY(m_lock) = 0;
    bool m_playing GUARDED_BY(m_lock) = false;
    bool m_completed GUARDED_BY(m_lock) = false;
    LONG m_completionCode GUARDED_BY(m_lock) = 0;
    int m_renderers GUARDED_BY(m_lock) = 0;
    // The renderers that sent EC_COMPLETE in this playback: m_reportedCount of room for
    // m_reportedRoom, owned, made when the playback begins.
    LONG_PTR* m_reported GUARDED_BY(m_lock) = nullptr;
    int m_reportedRoom GUARDED_BY(m_lock) = 0;
    int m_reportedCount GUARDED_BY(m_lock) = 0;
};

} // namespace platform::graph
