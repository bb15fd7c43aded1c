// CRecordingPin: a peer pin of another filter, standing in for the downstream pin a graph
// connects to. It offers the test types in `offered`, answers ReceiveConnection by subtype as
// `receiveAnswers` says (S_OK when absent), holds its connector while connected, and logs
// "peer.EnumMediaTypes", "peer.ReceiveConnection:<n>" and "peer.Disconnect". It counts its own
// references, starting with the test's one.
#pragma once

#include "graph/FilterInterfaces.h"

#include <map>
#include <string>
#include <vector>

namespace memsourcetest {

class CRecordingPin : public IPin {
public:
    explicit CRecordingPin(std::vector<std::string>* pLog, PIN_DIRECTION direction = PINDIR_INPUT);
    virtual ~CRecordingPin();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    LONG References() const { return m_refs; }
    IPin* Connector() const { return m_pConnector; }

    std::vector<int> offered;
    HRESULT enumResult = S_OK;
    std::map<int, HRESULT> receiveAnswers;

private:
    std::vector<std::string>* m_pLog;
    const PIN_DIRECTION m_direction;
    LONG m_refs = 1;
    IPin* m_pConnector = nullptr;
};

// IEnumMediaTypes over a list of test types (a peer's own enumerator).
class CTypeListEnumerator : public IEnumMediaTypes {
public:
    explicit CTypeListEnumerator(std::vector<int> types, size_t position = 0);
    virtual ~CTypeListEnumerator() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cTypes, AM_MEDIA_TYPE** ppTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    std::vector<int> m_types;
    size_t m_position;
    LONG m_refs = 1;
};

} // namespace memsourcetest
