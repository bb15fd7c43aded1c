// The IUnknown of a small object that implements one interface: QueryInterface answers
// IID_IUnknown and the IIDs given, the count is atomic, and the last Release deletes the object.
// It starts with one reference, the creator's.
#pragma once

#include "com/Unknwn.h"

#include <atomic>

namespace platform {

template <class Interface, const IID&... Iids> class SimpleObject : public Interface {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    SimpleObject() = default;
    virtual ~SimpleObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace platform
