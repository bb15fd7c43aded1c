// IEnumUnknown over a fixed list of objects, each held with its own reference.
#pragma once

#include "hosting/OleIdl.h"

#include <atomic>
#include <vector>

namespace host {

class UnknownEnumerator final : public IEnumUnknown {
public:
    // One reference, the caller's; the objects are AddRef'd.
    explicit UnknownEnumerator(const std::vector<IUnknown*>& objects, size_t position = 0);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // Each object handed out carries a reference for the caller.
    STDMETHODIMP Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) override;
    STDMETHODIMP Skip(ULONG celt) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumUnknown** ppenum) override;

private:
    ~UnknownEnumerator();

    std::atomic<ULONG> m_refs{1};
    std::vector<IUnknown*> m_objects;
    size_t m_position;
};

} // namespace host
