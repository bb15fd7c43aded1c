// CTestPin: a CPinBase with settable answers. It offers the test types in `offered`, accepts by
// subtype as `acceptAnswers` says (S_OK when absent), and logs its hooks to a shared log as
// "<name>.<hook>" (AcceptType and ProposeType with the type or position).
#pragma once

#include "memsource/PinBase.h"

#include <map>
#include <string>
#include <vector>

namespace memsourcetest {

class CTestPin : public CPinBase {
public:
    CTestPin(CFilterBase* pFilter, CLock* pLock, LPCWSTR pName, PIN_DIRECTION direction,
             std::vector<std::string>* pLog);

    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnRun(REFERENCE_TIME tStart) override;
    HRESULT AcceptType(const CMediaTypeRecord* pType) override;
    HRESULT ReleaseConnection() override;
    HRESULT FinishConnection(IPin* pPeer) override;
    HRESULT ProposeType(int position, CMediaTypeRecord* pType) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Makes the pin's media type enumerators stale.
    void ChangeTypeList() { ++m_nTypeListVersion; }
    REFERENCE_TIME SegmentStop() const { return m_rtSegmentStop; }

    std::vector<int> offered;
    // Proposed types carry a task-memory format block of this many bytes.
    ULONG formatBytes = 0;
    std::map<int, HRESULT> acceptAnswers;
    HRESULT activateResult = S_OK;
    HRESULT deactivateResult = S_OK;
    HRESULT runResult = S_OK;
    HRESULT finishResult = S_OK;
    HRESULT releaseResult = S_OK;
    REFERENCE_TIME lastRunStart = -1;
    int releaseConnectionCalls = 0;

private:
    void Log(const std::string& entry);

    std::string m_name;
    std::vector<std::string>* m_pLog;
};

} // namespace memsourcetest
