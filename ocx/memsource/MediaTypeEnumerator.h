// CMediaTypeEnumerator: IEnumMediaTypes over the types a CPinBase pin proposes, holding the pin
// (and so its filter) alive. A changed type list (the pin's type-list version) makes Next, Skip
// and Clone answer VFW_E_ENUM_OUT_OF_SYNC until Reset. It takes no lock; its count changes
// atomically.
#pragma once

#include "graph/FilterInterfaces.h"

class CPinBase;

class CMediaTypeEnumerator : public IEnumMediaTypes {
public:
    // A fresh enumerator over the pin, with a count of 1.
    explicit CMediaTypeEnumerator(CPinBase* pPin);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // Each fetched type is a task-memory AM_MEDIA_TYPE the caller frees with DeleteTaskMediaType.
    STDMETHODIMP Next(ULONG cTypes, AM_MEDIA_TYPE** ppTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;
    // Releases the pin.
    virtual ~CMediaTypeEnumerator();

private:
    CMediaTypeEnumerator(CPinBase* pPin, int position, int version);

    int m_nPosition;
    CPinBase* m_pEnumPin;
    int m_nSeenVersion;
    volatile LONG m_lRefCount;
};
