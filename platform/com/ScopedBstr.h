// An owning BSTR: SysFreeString runs on it when it is reset or destroyed.
#pragma once

#include "com/Variant.h"

namespace platform {

class ScopedBstr {
public:
    ScopedBstr() noexcept = default;
    // Takes over `text` (a BSTR the caller owns).
    explicit ScopedBstr(BSTR text) noexcept : m_text(text) {}
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    ScopedBstr(ScopedBstr&& other) noexcept : m_text(other.Detach()) {}
    ScopedBstr& operator=(ScopedBstr&& other) noexcept {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }
    ~ScopedBstr() { Reset(); }

    // Frees what is held and takes over `text`.
    void Reset(BSTR text = nullptr) noexcept {
        BSTR old = m_text;
        m_text = text;
        SysFreeString(old);
    }
    // Hands the caller the string (then the caller's to free).
    [[nodiscard]] BSTR Detach() noexcept {
        BSTR text = m_text;
        m_text = nullptr;
        return text;
    }
    // The out-parameter of a call that returns a BSTR: what was held is freed first.
    BSTR* Put() noexcept {
        Reset();
        return &m_text;
    }

    BSTR Get() const noexcept { return m_text; }
    UINT Length() const noexcept { return SysStringLen(m_text); }

private:
    BSTR m_text = nullptr;
};

} // namespace platform
