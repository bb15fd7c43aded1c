// CInnerUnknown: the inner (non-delegating) IUnknown of a framework object. It is a real
// IUnknown placed first in the object, so the object's address is its inner IUnknown and
// calls made through that IUnknown are well-typed; its three methods hand on to the object's
// InnerQueryInterface, InnerAddRef and InnerRelease, which derived classes replace.
#pragma once

#include "com/Unknwn.h"

class CInnerUnknown : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) final {
        return InnerQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() final { return InnerAddRef(); }
    STDMETHODIMP_(ULONG) Release() final { return InnerRelease(); }

    virtual HRESULT InnerQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG InnerAddRef() = 0;
    virtual ULONG InnerRelease() = 0;

protected:
    ~CInnerUnknown() = default;
};
