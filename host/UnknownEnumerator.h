// IEnumUnknown over a fixed list of objects, each held with its own reference.
#pragma once

#include "com/SimpleObject.h"
#include "hosting/OleIdl.h"

#include <vector>

namespace host {

class UnknownEnumerator final : public platform::SimpleObject<IEnumUnknown, IID_IEnumUnknown> {
public:
    // One reference, the caller's; the objects are AddRef'd.
    explicit UnknownEnumerator(const std::vector<IUnknown*>& objects, size_t position = 0);

    // Each object handed out carries a reference for the caller.
    STDMETHODIMP Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) override;
    STDMETHODIMP Skip(ULONG celt) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumUnknown** ppenum) override;

private:
    ~UnknownEnumerator() override;

    std::vector<IUnknown*> m_objects;
    size_t m_position;
};

} // namespace host
