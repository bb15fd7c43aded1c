/*
 * Answers the base pin's hooks from fields the test sets and logs each hook before answering, so
 * failing calls are recorded too. AcceptType and ProposeType share the test-type numbering: the
 * number put into a subtype by one is read back by the other.
 */
#include "TestPin.h"

#include "TestTypes.h"
#include "com/TaskMem.h"
#include "graph/VfwErrors.h"

#include <cstring>

namespace memsourcetest {

CTestPin::CTestPin(CFilterBase* pFilter, CLock* pLock, LPCWSTR pName, PIN_DIRECTION direction,
                   std::vector<std::string>* pLog)
    : CPinBase(pFilter, pLock, pName, direction), m_pLog(pLog) {
    // Narrows each unit to one char, so pin names should be plain ASCII.
    for (LPCWSTR p = pName; *p != 0; ++p)
        m_name.push_back(static_cast<char>(*p));
}

void CTestPin::Log(const std::string& entry) {
    if (m_pLog != nullptr)
        m_pLog->push_back(m_name + "." + entry);
}

HRESULT CTestPin::OnActivate() {
    Log("OnActivate");
    return activateResult;
}

HRESULT CTestPin::OnDeactivate() {
    Log("OnDeactivate");
    return deactivateResult;
}

HRESULT CTestPin::OnRun(REFERENCE_TIME tStart) {
    Log("OnRun");
    lastRunStart = tStart;
    return runResult;
}

HRESULT CTestPin::AcceptType(const CMediaTypeRecord* pType) {
    int tag = SubtypeTag(pType->subtype);
    Log(Tagged("AcceptType", tag));
    auto answer = acceptAnswers.find(tag);
    return answer != acceptAnswers.end() ? answer->second : S_OK;
}

HRESULT CTestPin::ReleaseConnection() {
    // Counted apart from the log, so it works for a pin without one.
    ++releaseConnectionCalls;
    Log("ReleaseConnection");
    return releaseResult;
}

HRESULT CTestPin::FinishConnection(IPin*) {
    Log("FinishConnection");
    return finishResult;
}

HRESULT CTestPin::ProposeType(int position, CMediaTypeRecord* pType) {
    Log(Tagged("ProposeType", position));
    // Must precede the cast below, which would turn a negative position into a huge index.
    if (position < 0)
        return E_INVALIDARG;
    if (static_cast<size_t>(position) >= offered.size())
        return VFW_S_NO_MORE_ITEMS;
    MakeType(pType, offered[position]);
    if (formatBytes != 0) {
        pType->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(formatBytes));
        if (pType->pbFormat == nullptr)
            return E_OUTOFMEMORY;
        // Every format byte holds the position, so the block at position 2 is all 2s and blocks
        // can be told apart.
        std::memset(pType->pbFormat, position, formatBytes);
        pType->cbFormat = formatBytes;
    }
    return S_OK;
}

STDMETHODIMP CTestPin::BeginFlush() {
    return S_OK;
}

STDMETHODIMP CTestPin::EndFlush() {
    return S_OK;
}

} // namespace memsourcetest
