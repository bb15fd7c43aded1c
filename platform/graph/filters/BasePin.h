// BasePin: the base of the platform's pins (IPin and IQualityControl). A pin is a member of
// its filter and counts its references on it. It keeps the connection (the peer, counted, and
// the media type) under the filter lock, and runs the published connection procedure: an
// output pin's Connect proposes types (its own first, then the receiver's) until the receiver
// takes one in ReceiveConnection; an input pin accepts in ReceiveConnection. Connections
// change only while the filter is stopped, so streaming threads may read them without a lock.
//
// The virtuals below are called with the filter lock held unless said otherwise; they must
// not call back into this pin's locking methods.
#pragma once

#include "graph/filters/BaseFilter.h"
#include "graph/filters/MediaType.h"

#include <string>

namespace platform::graph::filters {

class BasePin : public IPin, public IQualityControl {
public:
    // The name is the pin's identifier (QueryId, FindPin).
    BasePin(BaseFilter* filter, LPCWSTR name, PIN_DIRECTION direction);
    virtual ~BasePin();
    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;

    // IUnknown: IPin, IQualityControl, IUnknown, then QueryOtherInterface; the counts are the
    // filter's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Output pins: E_POINTER, VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED; a fully given type
    // is tried alone; otherwise each type fitting the pattern, the pin's own (GetMediaType)
    // and then the receiver's. A plain refusal (VFW_E_TYPE_NOT_ACCEPTED, E_FAIL,
    // E_INVALIDARG) is not reported: VFW_E_NO_ACCEPTABLE_TYPES, else the first other failure.
    // An input pin answers E_UNEXPECTED.
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    // Input pins: E_POINTER, VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED,
    // VFW_E_INVALID_DIRECTION, VFW_E_TYPE_NOT_ACCEPTED, or CompleteConnect's failure. An
    // output pin answers E_UNEXPECTED.
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    // This end only: VFW_E_NOT_STOPPED while the filter runs or is paused, S_FALSE when not
    // connected.
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    // S_OK or S_FALSE (CheckMediaType's answer, under the filter lock).
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    // The pin's own types (GetMediaType), read under the filter lock as the enumerator goes.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl: quality messages are not acted on (E_NOTIMPL); SetSink keeps the sink
    // uncounted.
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    IPin* AsPin() { return this; }
    const std::u16string& Name() const { return m_name; }
    PIN_DIRECTION Direction() const { return m_direction; }
    // The peer (not AddRef'd), null when unconnected; the connection's type. Stable while the
    // filter is not stopped.
    IPin* Peer() const { return m_peer; }
    const MediaType& ConnectionType() const { return m_mt; }
    bool IsConnected() const { return m_peer != nullptr; }

    // Called by BaseFilter under the filter lock: leaving Stopped (Active), entering Stopped
    // (Inactive) and Run. Defaults: S_OK.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

protected:
    // S_OK when the pin takes the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) = 0;
    // The pin's type at `position` into *mt: S_OK, VFW_S_NO_MORE_ITEMS past the last
    // (the default offers none), or a failure.
    virtual HRESULT GetMediaType(int position, MediaType* mt);
    // The peer has been set (and, on an output pin, has accepted the type): finish the
    // connection (allocators, transports). A failure undoes it. Default S_OK.
    virtual HRESULT CompleteConnect(IPin* peer);
    // The connection is going (Disconnect, or a failed attempt after CheckMediaType): let go
    // of what CompleteConnect took. Default S_OK.
    virtual HRESULT BreakConnect();
    // Further interfaces of a derived pin (IMemInputPin): S_OK with an AddRef'd pointer, or
    // E_NOINTERFACE (the default).
    virtual HRESULT QueryOtherInterface(REFIID riid, void** ppv);

    BaseFilter* const m_filter; // not counted: the pin is the filter's member
    // Where the last NewSegment put the stream (written by the upstream's streaming calls).
    REFERENCE_TIME m_segmentStart = 0;
    REFERENCE_TIME m_segmentStop = 0x7FFFFFFFFFFFFFFFLL;
    double m_segmentRate = 1.0;

private:
    friend class PinTypeEnumerator;
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt)
        REQUIRES(m_filter->FilterLock());
    HRESULT TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types)
        REQUIRES(m_filter->FilterLock());
    HRESULT TryOwnTypes(IPin* receivePin, const AM_MEDIA_TYPE* pattern)
        REQUIRES(m_filter->FilterLock());
    void ClearConnectionLocked() REQUIRES(m_filter->FilterLock());

    const std::u16string m_name;
    const PIN_DIRECTION m_direction;
    // written under the filter lock while stopped
    IPin* m_peer = nullptr; // counted
    MediaType m_mt;
    IQualityControl* m_qualitySink = nullptr; // not counted
};

} // namespace platform::graph::filters
