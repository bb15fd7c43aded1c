// A small in-process server: a class factory and an adder object with one custom interface.
#include "TestServer.h"

#include "com/ModuleClassFactory.h"

#include <atomic>
#include <new>

namespace {

std::atomic<LONG> g_users{0}; // live objects plus server locks

class Adder final : public ITestAdder {
public:
    Adder() { ++g_users; }
    ~Adder() { --g_users; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITestAdder) {
            *ppv = static_cast<ITestAdder*>(this);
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
    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
        if (!sum)
            return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    STDMETHODIMP_(LONG) ModuleUsers() override { return g_users; }

private:
    std::atomic<ULONG> m_refs{1};
};

platform::ModuleClassFactory<Adder> g_factory(g_users);

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT
DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_TestAdder)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return g_users == 0 ? S_OK : S_FALSE;
}
