#include "UnknownEnumerator.h"

#include <new>

namespace host {

UnknownEnumerator::UnknownEnumerator(const std::vector<platform::ComPtr<IUnknown>>& objects,
                                     size_t position)
    : m_objects(objects), m_position(position) {}

STDMETHODIMP UnknownEnumerator::Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) {
    if (!rgelt || (celt > 1 && !pceltFetched))
        return E_POINTER;
    ULONG fetched = 0;
    while (fetched < celt && m_position < m_objects.size()) {
        m_objects[m_position++].CopyTo(&rgelt[fetched]);
        ++fetched;
    }
    if (pceltFetched)
        *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
}

STDMETHODIMP UnknownEnumerator::Skip(ULONG celt) {
    size_t left = m_objects.size() - m_position;
    if (celt > left) {
        m_position = m_objects.size();
        return S_FALSE;
    }
    m_position += celt;
    return S_OK;
}

STDMETHODIMP UnknownEnumerator::Reset() {
    m_position = 0;
    return S_OK;
}

STDMETHODIMP UnknownEnumerator::Clone(IEnumUnknown** ppenum) {
    if (!ppenum)
        return E_POINTER;
    *ppenum = new (std::nothrow) UnknownEnumerator(m_objects, m_position);
    return *ppenum ? S_OK : E_OUTOFMEMORY;
}

} // namespace host
