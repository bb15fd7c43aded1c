// CPinBase: the base of the pins of a CFilterBase filter. It implements IPin and IQualityControl:
// connecting to a peer pin with media type negotiation, accepting a connection, disconnecting,
// the queries, and the hooks the filter calls on state changes. A derived pin decides what it
// accepts (AcceptType) and offers (ProposeType) and supplies BeginFlush and EndFlush.
//
// A pin is counted on its filter: AddRef and Release go to the filter, so the pin lives as long
// as the filter it belongs to. State-changing calls hold the filter's state lock, also across
// the calls into the peer during negotiation.
#pragma once

#include "graph/FilterInterfaces.h"
#include "memsource/ComObjectBase.h"
#include "memsource/ForwardingInterface.h"
#include "memsource/Lock.h"
#include "memsource/MediaTypeRecord.h"

class CFilterBase;

class CPinBase : public CComObjectBase,
                 public CForwardingInterface<IPin, CPinBase>,
                 public CForwardingInterface<IQualityControl, CPinBase> {
public:
    // The name (also the pin's identifier) is copied. pStateLock is the owning filter's.
    CPinBase(CFilterBase* pOwner, CLock* pStateLock, LPCWSTR pName, PIN_DIRECTION direction);

    // IPin, IQualityControl, then IUnknown.
    HRESULT InnerQueryInterface(REFIID riid, void** ppv) override;
    // Counted on the owning filter; return what the filter's AddRef and Release return.
    ULONG InnerAddRef() override;
    ULONG InnerRelease() override;
    // Frees the name and the connection type; a connected peer is not released.
    ~CPinBase() override;

    virtual int GetTypeListVersion();
    // Hooks the filter calls on connected pins, with the state lock held: leaving Stopped,
    // Stop, Run.
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnRun(REFERENCE_TIME tStart);
    // S_OK when the type is acceptable; S_FALSE or a failure when not.
    virtual HRESULT AcceptType(const CMediaTypeRecord* pType) = 0;
    // Keeps the type as the connection's; S_OK or the copy's failure.
    virtual HRESULT AdoptType(const CMediaTypeRecord* pType);
    // Refuses a peer of this pin's own direction (VFW_E_INVALID_DIRECTION).
    virtual HRESULT VetPeer(IPin* pPeer);
    // Undoes what a connection attempt set up; called by every failed attempt and Disconnect.
    virtual HRESULT ReleaseConnection();
    // The last step of a connection, after the peer accepted it.
    virtual HRESULT FinishConnection(IPin* pPeer);
    // Fills the record with the type at the position: S_OK, a success other than S_OK past the
    // end (VFW_S_NO_MORE_ITEMS), or a failure.
    virtual HRESULT ProposeType(int position, CMediaTypeRecord* pType) = 0;

    // IPin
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
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // With the state lock held. Not checked: the filter asks its pins under its own pointer to
    // the same lock, which the analysis cannot tie to the pin's.
    bool IsConnected() const NO_THREAD_SAFETY_ANALYSIS { return m_pPeerPin != nullptr; }
    // The name; empty when it could not be copied.
    LPCWSTR Name() const { return m_pwszPinName != nullptr ? m_pwszPinName : u""; }
    IPin* AsPin() { return this; }
    CFilterBase* OwnerFilter() const { return m_pOwnerFilter; }

protected:
    // One negotiation: the given full type alone, else the peer's types and then this pin's
    // own, each against the given partial type. With the state lock held.
    HRESULT NegotiateType(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) REQUIRES(m_pStateLock);
    HRESULT TryTypesFrom(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt, IEnumMediaTypes* pEnum)
        REQUIRES(m_pStateLock);
    // One connection attempt with one type; a failure leaves the pin unconnected.
    HRESULT TryConnectionWith(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
        REQUIRES(m_pStateLock);
    // Disconnect's work, with the state lock held: S_FALSE when not connected.
    HRESULT DropConnection() REQUIRES(m_pStateLock);

    LPWSTR m_pwszPinName;
    // guarded by *m_pStateLock
    IPin* m_pPeerPin GUARDED_BY(m_pStateLock);
    const PIN_DIRECTION m_eDirection;
    CLock* const m_pStateLock;
    CFilterBase* const m_pOwnerFilter;
    // guarded by *m_pStateLock
    IQualityControl* m_pQualitySink GUARDED_BY(m_pStateLock);
    int m_nTypeListVersion;
    CMediaTypeRecord m_mtConnection;
    // Last NewSegment; written by the streaming thread without a lock.
    REFERENCE_TIME m_rtSegmentStart;
    REFERENCE_TIME m_rtSegmentStop;
    double m_dSegmentRate;
};
