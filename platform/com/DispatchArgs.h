// The arguments of one IDispatch call, owned: every argument is cleared (VariantClear) when the
// list is destroyed or allocated anew, whatever path the call took. The arguments are stored
// last-first, as DISPPARAMS carries them; At(i) names them in the order of the call.
#pragma once

#include "com/Alloc.h"
#include "com/Dispatch.h"

namespace platform {

class DispatchArgs {
public:
    DispatchArgs() noexcept = default;
    DispatchArgs(const DispatchArgs&) = delete;
    DispatchArgs& operator=(const DispatchArgs&) = delete;
    ~DispatchArgs() { Free(); }

    // Makes room for `count` empty arguments (what was held is cleared first); E_OUTOFMEMORY
    // when the heap is exhausted, the list then empty.
    HRESULT Allocate(UINT count) noexcept {
        Free();
        if (count == 0)
            return S_OK;
        m_args = new (platform::nothrow) VARIANTARG[count];
        if (!m_args)
            return E_OUTOFMEMORY;
        for (UINT i = 0; i < count; ++i)
            VariantInit(&m_args[i]);
        m_count = count;
        return S_OK;
    }

    // The call's argument `index` (0 is the first argument of the call), owned by the list:
    // a value stored here is freed with it. index < Count().
    VARIANTARG& At(UINT index) noexcept { return m_args[m_count - 1 - index]; }
    UINT Count() const noexcept { return m_count; }

    // The parameters to hand to Invoke, valid while the list lives and is not allocated anew.
    DISPPARAMS* Params() noexcept {
        m_params = DISPPARAMS{m_args, nullptr, m_count, 0};
        return &m_params;
    }

private:
    void Free() noexcept {
        for (UINT i = 0; i < m_count; ++i)
            VariantClear(&m_args[i]);
        delete[] m_args;
        m_args = nullptr;
        m_count = 0;
    }

    VARIANTARG* m_args = nullptr;
    UINT m_count = 0;
    DISPPARAMS m_params{nullptr, nullptr, 0, 0};
};

} // namespace platform
