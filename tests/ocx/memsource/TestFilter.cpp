/*
 * Keeps two pin lists: m_pins is what the filter shows, while m_allPins owns the objects, so
 * removing a pin only shortens the first.
 */
#include "TestFilter.h"

namespace memsourcetest {

CTestFilter::CTestFilter(std::vector<std::string>* pLog, bool* pDestroyed)
    : CFilterBase(nullptr, &m_lock, CLSID_TestFilter), m_pLog(pLog), m_pDestroyed(pDestroyed) {}

CTestFilter::~CTestFilter() {
    if (m_pDestroyed != nullptr)
        *m_pDestroyed = true;
}

CPinBase* CTestFilter::PinAt(int n) {
    // With three pins and m_hideLast set, visible is 2: PinAt(2) gives null although CountPins
    // says 3.
    int visible = CountPins() - (m_hideLast ? 1 : 0);
    return n >= 0 && n < visible ? m_pins[n] : nullptr;
}

CTestPin* CTestFilter::AddPin(LPCWSTR pName, PIN_DIRECTION direction) {
    m_allPins.push_back(std::make_unique<CTestPin>(this, &m_lock, pName, direction, m_pLog));
    m_pins.push_back(m_allPins.back().get());
    ++m_nPinListVersion;
    return m_pins.back();
}

void CTestFilter::RemoveLastPin(bool bChangeVersion) {
    // Needs at least one visible pin.
    m_pins.pop_back();
    if (bChangeVersion)
        ++m_nPinListVersion;
}

IBaseFilter* CTestFilter::NewReference() {
    IBaseFilter* pFilter = BaseFilter();
    pFilter->AddRef();
    return pFilter;
}

} // namespace memsourcetest
