// IEnumUnknown over a fixed list of objects, each held with its own reference.
#pragma once

#include "com/ComPtr.h"
#include "com/SimpleObject.h"
#include "hosting/OleIdl.h"

#include <vector>

namespace host {

class UnknownEnumerator final : public platform::SimpleObject<IEnumUnknown, IID_IEnumUnknown> {
public:
    // One reference, the caller's; the enumerator holds a reference to each object.
    explicit UnknownEnumerator(const std::vector<platform::ComPtr<IUnknown>>& objects,
                               size_t position = 0);

    // Each object handed out carries a reference for the caller.
    STDMETHODIMP Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) override;
    STDMETHODIMP Skip(ULONG celt) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumUnknown** ppenum) override;

private:
    std::vector<platform::ComPtr<IUnknown>> m_objects;
    size_t m_position;
};

} // namespace host
