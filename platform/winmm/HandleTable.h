// The handle values of one kind of multimedia object (wave-in devices, mmio files, mixers).
#pragma once

#include "win32/ThreadSafety.h"

#include <cstdint>
#include <map>
#include <memory>

namespace platform {

// Values count up from `base` and skip those in use, wrapping before 0xFFFFFFF0, so a closed
// object's value comes back only after some four billion opens. Callable from any thread; an
// object found stays alive while its finder holds it, even if it is removed meanwhile.
template <class T> class HandleTable {
public:
    explicit HandleTable(uintptr_t base) : m_base(base), m_next(base) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A value for an object still being made; Find gives null for it until Publish.
    uintptr_t Reserve() {
        MutexLock lock(m_lock);
        return ReserveLocked();
    }
    // Puts `object` under a reserved value; a null object gives the value back.
    void Publish(uintptr_t value, std::shared_ptr<T> object) {
        MutexLock lock(m_lock);
        if (object)
            m_objects[value] = std::move(object);
        else
            m_objects.erase(value);
    }
    // Reserve and Publish at once.
    uintptr_t Add(std::shared_ptr<T> object) {
        MutexLock lock(m_lock);
        uintptr_t value = ReserveLocked();
        m_objects[value] = std::move(object);
        return value;
    }
    std::shared_ptr<T> Find(uintptr_t value) const {
        MutexLock lock(m_lock);
        auto it = m_objects.find(value);
        return it == m_objects.end() ? nullptr : it->second;
    }
    // Takes the object out of the table; null when the value names none.
    std::shared_ptr<T> Remove(uintptr_t value) {
        MutexLock lock(m_lock);
        auto it = m_objects.find(value);
        if (it == m_objects.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

private:
    uintptr_t ReserveLocked() REQUIRES(m_lock) {
        for (;;) {
            uintptr_t value = m_next;
            m_next = m_next >= 0xFFFFFFF0u ? m_base : m_next + 1;
            if (m_objects.emplace(value, nullptr).second)
                return value;
        }
    }

    const uintptr_t m_base;
    mutable Mutex m_lock;
    // A reserved value maps to null.
    std::map<uintptr_t, std::shared_ptr<T>> m_objects GUARDED_BY(m_lock);
    uintptr_t m_next GUARDED_BY(m_lock);
};

} // namespace platform
