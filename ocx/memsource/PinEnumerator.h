// CPinEnumerator: IEnumPins over the pins of a CFilterBase filter, holding the filter alive.
// It notices a changed pin set through the filter's pin-list version: Next starts over on the
// new set without handing out again the pins it already returned; Skip and Clone report
// VFW_E_ENUM_OUT_OF_SYNC until Reset. It takes no lock; its count changes atomically.
#pragma once

#include "graph/FilterInterfaces.h"
#include "memsource/PointerList.h"

class CFilterBase;

class CPinEnumerator : public IEnumPins {
public:
    // A fresh enumerator over the filter, with a count of 1.
    explicit CPinEnumerator(CFilterBase* pFilter);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;
    // Releases the filter.
    virtual ~CPinEnumerator();

private:
    // A copy of the source's position, count, version and list of returned pins; the list
    // is filled by Clone.
    explicit CPinEnumerator(const CPinEnumerator& source);
    void Resynchronise();
    // Takes back the last n pins a failing Next stored in ppPins.
    void TakeBack(IPin** ppPins, ULONG n);

    int m_nPosition;
    int m_nKnownPins;
    CFilterBase* m_pEnumFilter;
    int m_nSeenVersion;
    volatile LONG m_lRefCount;
    CPointerList m_returnedPins;
};
