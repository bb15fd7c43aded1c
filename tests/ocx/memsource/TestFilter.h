// CTestFilter: a CFilterBase whose pin set a test changes. Adding or removing a pin moves the
// pin-list version on, unless the test asks for a silent removal (the filter then breaks its
// own contract, as a racing filter would). Removed pins are kept until the filter goes, so
// pointers handed out earlier stay valid.
#pragma once

#include "TestPin.h"
#include "memsource/FilterBase.h"

#include <memory>
#include <string>
#include <vector>

namespace memsourcetest {

SONAVEL_DEFINE_GUID(CLSID_TestFilter, 0x6B1D5E20, 0x41C2, 0x4E8A, 0x9B, 0x11, 0x2C, 0x7F, 0x03,
                    0x5A, 0x88, 0xD1);

class CTestFilter : public CFilterBase {
public:
    // *pDestroyed is set when the filter is destroyed.
    explicit CTestFilter(std::vector<std::string>* pLog = nullptr, bool* pDestroyed = nullptr);
    ~CTestFilter() override;

    int CountPins() override { return static_cast<int>(m_pins.size()); }
    CPinBase* PinAt(int n) override;
    const AMOVIESETUP_FILTER* SetupDescription() override { return m_pSetup; }

    CTestPin* AddPin(LPCWSTR pName, PIN_DIRECTION direction);
    void RemoveLastPin(bool bChangeVersion = true);
    // Drops the last pin from PinAt while CountPins still counts it (a contract breach).
    void HideLastPin() { m_hideLast = true; }
    CTestPin* Pin(int n) { return m_pins[n]; }
    void SetSetup(const AMOVIESETUP_FILTER* pSetup) { m_pSetup = pSetup; }
    // The filter's IBaseFilter with one new reference.
    IBaseFilter* NewReference();

private:
    CLock m_lock;
    std::vector<std::string>* m_pLog;
    bool* m_pDestroyed;
    bool m_hideLast = false;
    const AMOVIESETUP_FILTER* m_pSetup = nullptr;
    std::vector<CTestPin*> m_pins;
    std::vector<std::unique_ptr<CTestPin>> m_allPins;
};

} // namespace memsourcetest
