// An owning VARIANT: it starts empty (VariantInit) and VariantClear runs on it when it is reset
// or destroyed, so whatever string, object or array it holds is freed with it.
#pragma once

#include "com/Variant.h"

namespace platform {

class ScopedVariant {
public:
    ScopedVariant() noexcept { VariantInit(&m_value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { VariantClear(&m_value); }

    // Clears what is held; the variant is then empty.
    void Reset() noexcept { VariantClear(&m_value); }
    // Moves the value into `*out` (which the caller owns and has cleared); this is then empty.
    void Detach(VARIANT* out) noexcept {
        *out = m_value;
        VariantInit(&m_value);
    }

    // The variant itself, for a call that fills or reads it (an out-parameter is to be given
    // cleared: Reset first).
    VARIANT* Get() noexcept { return &m_value; }
    const VARIANT* Get() const noexcept { return &m_value; }
    VARIANT* operator->() noexcept { return &m_value; }
    const VARIANT* operator->() const noexcept { return &m_value; }

private:
    VARIANT m_value;
};

} // namespace platform
