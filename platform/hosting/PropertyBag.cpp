// The in-memory property bag.
#include "hosting/PropertyBag.h"

#include "com/SimpleObject.h"
#include "win32/ThreadSafety.h"

#include <mutex>
#include <new>

namespace platform {
namespace {

class MemoryPropertyBag final : public platform::SimpleObject<IPropertyBag, IID_IPropertyBag> {
public:
    virtual ~MemoryPropertyBag() {
        for (auto& entry : m_values)
            VariantClear(&entry.second);
    }

    STDMETHODIMP Read(LPCOLESTR name, VARIANT* var, IErrorLog* log) override {
        if (!name || !var)
            return E_POINTER;
        std::u16string key(name);
        platform::UniqueMutexLock guard(m_lock);
        auto it = m_values.find(key);
        if (it == m_values.end()) {
            guard.Unlock();
            if (log) {
                EXCEPINFO info{};
                info.scode = E_INVALIDARG;
                log->AddError(name, &info);
            }
            return E_INVALIDARG;
        }
        VARTYPE wanted = var->vt;
        if (wanted == VT_EMPTY)
            return VariantCopy(var, &it->second);
        VARIANT converted;
        VariantInit(&converted);
        HRESULT hr = VariantChangeType(&converted, &it->second, 0, wanted);
        if (FAILED(hr))
            return hr;
        *var = converted;
        return S_OK;
    }

    STDMETHODIMP Write(LPCOLESTR name, VARIANT* var) override {
        if (!name || !var)
            return E_POINTER;
        VARIANT copy;
        VariantInit(&copy);
        HRESULT hr = VariantCopyInd(&copy, var);
        if (FAILED(hr))
            return hr;
        platform::MutexLock guard(m_lock);
        try {
            VARIANT& slot = m_values[std::u16string(name)];
            VariantClear(&slot);
            slot = copy;
        } catch (const std::bad_alloc&) {
            VariantClear(&copy);
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    std::map<std::u16string, std::u16string> Contents() {
        std::map<std::u16string, std::u16string> out;
        platform::MutexLock guard(m_lock);
        for (auto& entry : m_values) {
            VARIANT text;
            VariantInit(&text);
            if (SUCCEEDED(VariantChangeType(&text, &entry.second, 0, VT_BSTR)) && text.bstrVal)
                out[entry.first] = std::u16string(text.bstrVal, SysStringLen(text.bstrVal));
            else
                out[entry.first] = std::u16string();
            VariantClear(&text);
        }
        return out;
    }

private:
    platform::Mutex m_lock;
    std::map<std::u16string, VARIANT> m_values GUARDED_BY(m_lock);
};

} // namespace

HRESULT CreateMemoryPropertyBag(IPropertyBag** bag) {
    if (!bag)
        return E_POINTER;
    *bag = new (std::nothrow) MemoryPropertyBag;
    return *bag ? S_OK : E_OUTOFMEMORY;
}

std::map<std::u16string, std::u16string> MemoryPropertyBagContents(IPropertyBag* bag) {
    auto* memory = dynamic_cast<MemoryPropertyBag*>(bag);
    return memory ? memory->Contents() : std::map<std::u16string, std::u16string>();
}

} // namespace platform
