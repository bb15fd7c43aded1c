// Property bags: IPropertyBag, IErrorLog and IPersistPropertyBag with their published
// identifiers and method order, and the platform's in-memory property bag.
#pragma once

#include "com/Dispatch.h"
#include "hosting/ObjIdl.h"

#include <map>
#include <string>

SONAVEL_DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00,
                    0x4B, 0xB8, 0x51);
SONAVEL_DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B,
                    0xB8, 0x51);
SONAVEL_DEFINE_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA,
                    0x00, 0x4B, 0xB8, 0x51);

struct IErrorLog : public IUnknown {
    STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) PURE;

protected:
    ~IErrorLog() = default;
};

struct IPropertyBag : public IUnknown {
    // Reads a property into *pVar: a caller's VT_EMPTY takes the stored type, any other type
    // asks for a conversion to it. E_INVALIDARG for a property the bag does not hold (and the
    // error is logged to pErrorLog when given); the caller owns what *pVar then holds.
    STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) PURE;
    // Stores a copy of *pVar under the name, replacing what was there.
    STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) PURE;

protected:
    ~IPropertyBag() = default;
};

struct IPersistPropertyBag : public IPersist {
    STDMETHOD(InitNew)() PURE;
    STDMETHOD(Load)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) PURE;
    STDMETHOD(Save)(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) PURE;

protected:
    ~IPersistPropertyBag() = default;
};

namespace platform {
// A new empty property bag held in memory (names compared exactly); its one reference goes
// to *bag. Any thread; each call is atomic.
HRESULT CreateMemoryPropertyBag(IPropertyBag** bag);
// The names a memory property bag holds, with their values converted to text (empty for a
// bag of another kind, or when a value has no text form).
std::map<std::u16string, std::u16string> MemoryPropertyBagContents(IPropertyBag* bag);
} // namespace platform
