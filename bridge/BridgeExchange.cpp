#include "BridgeExchange.h"

#include "win32/Window.h"

namespace bridge {

struct BridgeExchange::Pending {
    BridgeRequest request;
    bool answered = false; // guarded by the exchange's lock
    BridgeAnswer answer;   // guarded by the exchange's lock
};

namespace {

BridgeAnswer Unavailable() {
    BridgeAnswer answer;
    answer.status = 503;
    answer.body = nlohmann::json{{"error", "the host is shutting down"}};
    return answer;
}

} // namespace

BridgeExchange::BridgeExchange(HWND window, UINT message) : m_window(window), m_message(message) {}

BridgeAnswer BridgeExchange::Submit(BridgeRequest request) {
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    {
        platform::MutexLock lock(m_lock);
        if (m_stopped)
            return Unavailable();
        m_queue.push_back(pending);
    }
    // Told outside the lock, so that the page thread does not wake only to wait for it.
    PostMessageA(m_window, m_message, 0, 0);
    platform::UniqueMutexLock lock(m_lock);
    m_answered.wait(lock.native(),
                    [&]() NO_THREAD_SAFETY_ANALYSIS { return pending->answered || m_stopped; });
    return pending->answered ? std::move(pending->answer) : Unavailable();
}

bool BridgeExchange::Take(std::shared_ptr<Pending>* pending, BridgeRequest* request) {
    platform::MutexLock lock(m_lock);
    if (m_queue.empty())
        return false;
    *pending = m_queue.front();
    m_queue.pop_front();
    *request = std::move((*pending)->request);
    return true;
}

void BridgeExchange::Answer(const std::shared_ptr<Pending>& pending, BridgeAnswer answer) {
    platform::MutexLock lock(m_lock);
    pending->answer = std::move(answer);
    pending->answered = true;
    m_answered.notify_all();
}

void BridgeExchange::OpenStream(const std::string& session) {
    platform::MutexLock lock(m_lock);
    m_streams[session];
}

void BridgeExchange::Send(const std::string& session, const nlohmann::json& event) {
    platform::MutexLock lock(m_lock);
    auto it = m_streams.find(session);
    if (it == m_streams.end() || it->second.closed)
        return;
    it->second.events.push_back(event.dump());
    m_events.notify_all();
}

void BridgeExchange::CloseStream(const std::string& session) {
    platform::MutexLock lock(m_lock);
    auto it = m_streams.find(session);
    if (it == m_streams.end())
        return;
    // A stream nobody reads is forgotten now (a later reader finds none, as it would a closed
    // one); a reader forgets it once it has seen that it is closed.
    if (it->second.readers == 0) {
        m_streams.erase(it);
        return;
    }
    it->second.closed = true;
    it->second.events.clear();
    m_events.notify_all();
}

int BridgeExchange::NextEvent(const std::string& session, std::chrono::milliseconds wait,
                              std::string* event) {
    platform::UniqueMutexLock lock(m_lock);
    auto ready = [&]() NO_THREAD_SAFETY_ANALYSIS {
        auto it = m_streams.find(session);
        return m_stopped || it == m_streams.end() || it->second.closed ||
               !it->second.events.empty();
    };
    auto attend = [&](int readers) NO_THREAD_SAFETY_ANALYSIS {
        auto it = m_streams.find(session);
        if (it != m_streams.end()) {
            it->second.readers += readers;
            it->second.attended = std::chrono::steady_clock::now();
        }
    };
    attend(1);
    m_events.wait_for(lock.native(), wait, ready);
    attend(-1);
    auto it = m_streams.find(session);
    if (m_stopped || it == m_streams.end() || it->second.closed) {
        // A closed stream is forgotten once its reader has seen that it is closed.
        if (it != m_streams.end() && it->second.closed)
            m_streams.erase(it);
        return -1;
    }
    if (it->second.events.empty())
        return 0;
    *event = std::move(it->second.events.front());
    it->second.events.pop_front();
    return 1;
}

std::vector<std::string> BridgeExchange::Unattended(std::chrono::milliseconds grace) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> sessions;
    platform::MutexLock lock(m_lock);
    for (const auto& entry : m_streams) {
        const Stream& stream = entry.second;
        if (!stream.closed && stream.readers == 0 && now - stream.attended > grace)
            sessions.push_back(entry.first);
    }
    return sessions;
}

void BridgeExchange::Stop() {
    platform::MutexLock lock(m_lock);
    m_stopped = true;
    m_queue.clear();
    m_answered.notify_all();
    m_events.notify_all();
}

} // namespace bridge
