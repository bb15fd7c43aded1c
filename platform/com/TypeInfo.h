// CTypeInfo: one type of a CTypeLibrary (a dispatch interface or a class), served through
// ITypeInfo. It counts its references on the library that owns it.
#pragma once

#include "com/TypeLibModel.h"

namespace platform {

// A declaration is enough here, as the class stores just a pointer; the source file includes the
// full type.
class CTypeLibrary;

// Has no count and no deletion of its own: Release never destroys this object directly. Both
// fields are fixed at construction, so the methods change no state here.
class CTypeInfo final : public ITypeInfo {
public:
    // The index must be a valid position in the library's list of types, because Type() uses it
    // unchecked. No reference is taken on the library.
    CTypeInfo(CTypeLibrary* library, UINT index);

    // The reference points into the library's data, so it may be used no longer than the library
    // lives.
    const TypeLibType& Type() const;
    UINT Index() const { return m_index; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ITypeInfo
    STDMETHODIMP GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    STDMETHODIMP GetTypeComp(ITypeComp** ppTComp) override;
    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
    STDMETHODIMP GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
    STDMETHODIMP GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                          UINT* pcNames) override;
    // Index counts this type's implemented interfaces, whereas the handle returned counts the
    // library's types. A class's interface 0 may thus have handle 3.
    STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
    STDMETHODIMP GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
    STDMETHODIMP GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
    STDMETHODIMP Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                  DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
    STDMETHODIMP GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                             BSTR* pBstrName, WORD* pwOrdinal) override;
    // Takes handles from this type's own GetRefTypeOfImplType.
    STDMETHODIMP GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
    STDMETHODIMP AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** ppv) override;
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override;
    STDMETHODIMP GetMops(MEMBERID memid, BSTR* pBstrMops) override;
    STDMETHODIMP GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
    // Must be given the pointer GetFuncDesc returned, not its parameter array, which is no block
    // of its own.
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC* pVarDesc) override;

private:
    // The first function with this id, or null.
    const TypeLibFunc* FindFunc(MEMBERID memid) const;

    CTypeLibrary* const m_library; // not counted: the library owns this object
    // Position in the library's types, also reported by GetContainingTypeLib.
    const UINT m_index;
};

} // namespace platform
