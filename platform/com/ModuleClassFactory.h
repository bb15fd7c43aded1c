// The class factory of one class of an in-process server: a static object of the module. Its
// references, like LockServer's locks, count among the module's users (the counter its
// DllCanUnloadNow reads). CreateInstance makes a new Object (no aggregation) and hands out the
// interface asked for; Object starts with one reference, the creator's, reached through its
// interface Primary (the one that names its IUnknown).
#pragma once

#include "com/ComPtr.h"
#include "com/Unknwn.h"

#include <atomic>
#include <new>

namespace platform {

template <class Object, class Primary = Object>
class ModuleClassFactory final : public IClassFactory {
public:
    explicit ModuleClassFactory(std::atomic<LONG>& users) : m_users(users) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_users); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_users); }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto primary = ComPtr<Primary>::Adopt(new (std::nothrow) Object);
        if (!primary)
            return E_OUTOFMEMORY;
        return primary->QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            ++m_users;
        else
            --m_users;
        return S_OK;
    }

private:
    std::atomic<LONG>& m_users;
};

} // namespace platform
