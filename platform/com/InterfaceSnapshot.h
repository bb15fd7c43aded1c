// An enumerator (IEnumPins, IEnumFilters and the like) over a snapshot of interface pointers it
// counts: Next hands each out with a reference of its own for the caller, Clone copies the
// snapshot and the position. Not for concurrent use by several threads, as such enumerators are
// handed to one caller.
#pragma once

#include "com/Alloc.h"
#include "com/SimpleObject.h"

#include <algorithm>
#include <vector>

namespace platform {

template <class Enum, const IID& Iid, class Item>
class InterfaceSnapshot final : public SimpleObject<Enum, Iid> {
public:
    // Counts every item; the snapshot starts at `position`.
    InterfaceSnapshot(std::vector<Item*> items, size_t position)
        : m_items(std::move(items)), m_position(position) {
        for (Item* item : m_items)
            item->AddRef();
    }
    ~InterfaceSnapshot() override {
        for (Item* item : m_items)
            item->Release();
    }

    STDMETHODIMP Next(ULONG count, Item** items, ULONG* fetched) override {
        if (items == nullptr)
            return E_POINTER;
        if (fetched == nullptr && count != 1)
            return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && m_position < m_items.size()) {
            items[n] = m_items[m_position++];
            items[n++]->AddRef();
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
        *copy = new (platform::nothrow) InterfaceSnapshot(m_items, m_position);
        return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<Item*> m_items;
    size_t m_position;
};

} // namespace platform
