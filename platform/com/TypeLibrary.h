// CTypeLibrary: a loaded type library, serving its immutable description through ITypeLib.
// It owns one CTypeInfo per type; those share the library's reference count, so a type
// information keeps its library alive and the library lives until the last of them goes.
#pragma once

#include "com/TypeLibModel.h"

#include <atomic>
#include <memory>

namespace platform {

class CTypeInfo;

class CTypeLibrary final : public ITypeLib {
public:
    explicit CTypeLibrary(TypeLibData data);
    ~CTypeLibrary();

    const TypeLibData& Data() const { return m_data; }
    // The type at index (which must be in range), without a new reference.
    CTypeInfo* TypeAt(UINT index) const { return m_infos[index].get(); }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ITypeLib
    STDMETHODIMP_(UINT) GetTypeInfoCount() override;
    STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* pTKind) override;
    STDMETHODIMP GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
    STDMETHODIMP GetLibAttr(TLIBATTR** ppTLibAttr) override;
    STDMETHODIMP GetTypeComp(ITypeComp** ppTComp) override;
    STDMETHODIMP GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                  DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
    STDMETHODIMP IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
    STDMETHODIMP FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                          MEMBERID* rgMemId, USHORT* pcFound) override;
    STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR* pTLibAttr) override;

private:
    const TypeLibData m_data;
    std::vector<std::unique_ptr<CTypeInfo>> m_infos;
    std::atomic<ULONG> m_refs{1};
};

// Fills the documentation out-pointers (each may be null) with copies; E_OUTOFMEMORY frees
// whatever was already made.
HRESULT GiveDocumentation(const std::u16string& name, const std::u16string& doc, DWORD helpContext,
                          const std::u16string& helpFile, BSTR* pName, BSTR* pDoc,
                          DWORD* pHelpContext, BSTR* pHelpFile);

} // namespace platform
