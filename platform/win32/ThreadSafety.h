// Lock contracts the compiler checks. clang's -Wthread-safety reads these attributes; other
// compilers see nothing. A field says which lock guards it (GUARDED_BY), a `…Locked` function
// says which lock its caller holds (REQUIRES), and the lock types below are capabilities.
//
// Use platform::Mutex with platform::MutexLock (a scope) or platform::UniqueMutexLock (a scope
// a condition variable can wait in) where a std::mutex would do; the analysis cannot see
// through std::mutex, whose library type carries no attributes.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define SONAVEL_TSA(x) __attribute__((x))
#else
#define SONAVEL_TSA(x)
#endif

#define CAPABILITY(name) SONAVEL_TSA(capability(name))
#define SCOPED_CAPABILITY SONAVEL_TSA(scoped_lockable)
#define GUARDED_BY(lock) SONAVEL_TSA(guarded_by(lock))
#define PT_GUARDED_BY(lock) SONAVEL_TSA(pt_guarded_by(lock))
#define REQUIRES(...) SONAVEL_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) SONAVEL_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) SONAVEL_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SONAVEL_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) SONAVEL_TSA(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) SONAVEL_TSA(assert_capability(x))
#define RETURN_CAPABILITY(x) SONAVEL_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS SONAVEL_TSA(no_thread_safety_analysis)

namespace platform {

// A non-recursive mutex the analysis knows as a capability.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

    // The mutex underneath, for a std::condition_variable; UniqueMutexLock hands it out held.
    std::mutex& native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Holds a Mutex for the rest of the scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() RELEASE() { m_mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

// Holds a Mutex for the rest of the scope and lends a std::unique_lock over it to a
// std::condition_variable's waits (which let go of the mutex and take it back before they
// return, so the analysis may treat it as held throughout). Unlock/Lock let go early and take
// it back within the scope.
class SCOPED_CAPABILITY UniqueMutexLock {
public:
    explicit UniqueMutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.native()) {}
    ~UniqueMutexLock() RELEASE() {}
    UniqueMutexLock(const UniqueMutexLock&) = delete;
    UniqueMutexLock& operator=(const UniqueMutexLock&) = delete;

    void Unlock() RELEASE() { m_lock.unlock(); }
    void Lock() ACQUIRE() { m_lock.lock(); }
    std::unique_lock<std::mutex>& native() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};

} // namespace platform
