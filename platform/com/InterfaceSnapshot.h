// An enumerator (IEnumPins, IEnumFilters and the like) over a snapshot of interface pointers it
// counts: Next hands each out with a reference of its own for the caller, Clone copies the
// snapshot and the position. Not for concurrent use by several threads, as such enumerators are
// handed to one caller.
#pragma once

#include "com/Alloc.h"
#include "com/ComPtr.h"
#include "com/SimpleObject.h"

#include <algorithm>
#include <new>
#include <vector>

namespace platform {

template <class Enum, const IID& Iid, class Item>
class InterfaceSnapshot final : public SimpleObject<Enum, Iid> {
public:
    // A new enumerator over `items` (each counted), at their start, into `*out`; E_OUTOFMEMORY
    // when the heap is exhausted.
    static HRESULT Create(const std::vector<Item*>& items, Enum** out) noexcept {
        *out = nullptr;
        try {
            std::vector<ComPtr<Item>> held(items.begin(), items.end());
            *out = new (platform::nothrow) InterfaceSnapshot(std::move(held), 0);
        } catch (const std::bad_alloc&) {
        }
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHODIMP Next(ULONG count, Item** items, ULONG* fetched) override {
        if (items == nullptr)
            return E_POINTER;
        if (fetched == nullptr && count != 1)
            return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && m_position < m_items.size()) {
            m_items[m_position++].CopyTo(&items[n++]);
        }
        if (fetched != nullptr)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const size_t left = m_items.size() - m_position;
        m_position += std::min<size_t>(left, count);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum** copy) override {
        if (copy == nullptr)
            return E_POINTER;
        *copy = nullptr;
        try {
            *copy = new (platform::nothrow) InterfaceSnapshot(m_items, m_position);
        } catch (const std::bad_alloc&) {
        }
        return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    InterfaceSnapshot(std::vector<ComPtr<Item>> items, size_t position)
        : m_items(std::move(items)), m_position(position) {}

    std::vector<ComPtr<Item>> m_items;
    size_t m_position;
};

} // namespace platform
