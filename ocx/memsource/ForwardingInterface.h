// CForwardingInterface<I, Owner>: the table of an interface I that an Owner (a CComObjectBase)
// exposes, with QueryInterface, AddRef and Release handed to the owner's outer IUnknown, so
// that all interfaces of one object share its identity and its count.
#pragma once

#include "com/Unknwn.h"

template <class I, class Owner> class CForwardingInterface : public I {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) final {
        return Outer()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() final { return Outer()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() final { return Outer()->Release(); }

protected:
    ~CForwardingInterface() = default;

private:
    IUnknown* Outer() { return static_cast<Owner*>(this)->OuterUnknown(); }
};
