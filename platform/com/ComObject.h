// The IUnknown of an object that implements several interfaces: QueryInterface answers
// IID_IUnknown and whatever FindInterface gives (the derived class says which of its interfaces
// answers an IID), the count is atomic, and the last Release deletes the object. It starts with
// one reference, the creator's. (SimpleObject is the one-interface form.)
#pragma once

#include "com/Unknwn.h"

#include <atomic>

namespace platform {

template <class First, class... Others> class ComObject : public First, public Others... {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = riid == IID_IUnknown ? static_cast<First*>(this) : FindInterface(riid);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

    // The interface pointer that answers riid (not counted), or null for none. IID_IUnknown is
    // answered before it is asked.
    virtual void* FindInterface(REFIID riid) = 0;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace platform
