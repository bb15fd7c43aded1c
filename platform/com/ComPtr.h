// An owning interface pointer: it holds one reference of its own to the object it points at (or
// holds nothing) and releases it when it is reset, reassigned or destroyed. Not for concurrent
// use of one ComPtr by several threads; the object it points at may be shared as its own
// contract allows.
#pragma once

#include "com/Unknwn.h"

#include <cstddef>
#include <utility>

namespace platform {

template <class T> class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Adds a reference of its own to `pointer` (a borrowed pointer).
    explicit ComPtr(T* pointer) noexcept : m_pointer(pointer) {
        if (m_pointer)
            m_pointer->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_pointer) {}
    ComPtr(ComPtr&& other) noexcept : m_pointer(other.m_pointer) { other.m_pointer = nullptr; }
    ~ComPtr() { Reset(); }

    // Takes over the reference the caller holds on `pointer` (a pointer returned counted, as an
    // out-parameter or a creation gives it).
    static ComPtr Adopt(T* pointer) noexcept {
        ComPtr held;
        held.m_pointer = pointer;
        return held;
    }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    // Releases what is held; the pointer reads null before the release runs, as a release may
    // call back into the holder.
    void Reset() noexcept {
        if (T* held = m_pointer) {
            m_pointer = nullptr;
            held->Release();
        }
    }
    // Hands the caller the reference held (the pointer is then the caller's to release).
    [[nodiscard]] T* Detach() noexcept {
        T* held = m_pointer;
        m_pointer = nullptr;
        return held;
    }
    // Gives `*out` a counted copy for a caller's out-parameter (null when nothing is held).
    void CopyTo(T** out) const noexcept {
        *out = m_pointer;
        if (m_pointer)
            m_pointer->AddRef();
    }
    void Swap(ComPtr& other) noexcept { std::swap(m_pointer, other.m_pointer); }

    // The out-parameter of a call that returns a counted pointer (QueryInterface,
    // CoCreateInstance and the like): what was held is released first.
    T** Put() noexcept {
        Reset();
        return &m_pointer;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    // The same object's interface `iid` (of type U), or null with the failure in `*result`.
    template <class U> ComPtr<U> As(REFIID iid, HRESULT* result = nullptr) const noexcept {
        ComPtr<U> other;
        const HRESULT hr = m_pointer ? m_pointer->QueryInterface(iid, other.PutVoid()) : E_POINTER;
        if (FAILED(hr))
            other.Reset();
        if (result)
            *result = hr;
        return other;
    }

    T* Get() const noexcept { return m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    T& operator*() const noexcept { return *m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

} // namespace platform
