// CStreamReaderFilter: a source filter over any CReaderStream, with one output pin that
// offers one media type and serves the stream through IAsyncReader. It owns its state lock,
// which the filter base and the pin share, its read worker and its pin as members; the stream
// is not owned and must outlive every read (the worker's destructor does not call it).
// Flushing is the downstream filter's through the pin; Stop and Pause do not flush.
#pragma once

#include "memsource/FilterBase.h"
#include "memsource/Lock.h"
#include "memsource/MediaTypeRecord.h"
#include "memsource/ReadWorker.h"
#include "memsource/ReaderOutputPin.h"
#include "playback/ReaderStream.h"

class CStreamReaderFilter : public CFilterBase {
public:
    // Offers the default media type until a derived filter sets one. Nothing here fails;
    // *phr keeps what the caller put there.
    CStreamReaderFilter(IUnknown* pOuter, CReaderStream* pStream, HRESULT* phr);
    ~CStreamReaderFilter() override;

    int CountPins() override;
    // The output pin for 0, else null; not AddRef'd.
    CPinBase* PinAt(int n) override;
    // None: the filter is not registered with the mapper.
    const AMOVIESETUP_FILTER* SetupDescription() override;
    // Runs the pin base's connection procedure on the output pin.
    virtual HRESULT ConnectOutputPin(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt);

    // The type the pin offers and accepts; set while the filter is made, then fixed.
    const CMediaTypeRecord& OfferedType() const { return m_mtOffered; }
    CReaderOutputPin* OutputPin() { return &m_outputPin; }

protected:
    // Destroyed in reverse order: the type, the pin, the worker (stopping its thread), the
    // lock, and then the filter base.
    CLock m_filterLock;
    CReadWorker m_worker;
    CReaderOutputPin m_outputPin;
    CMediaTypeRecord m_mtOffered;
};
