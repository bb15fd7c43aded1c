// CComObjectBase: the root of the framework's COM objects (filters, pins, allocators). It
// holds the reference count of the inner IUnknown and the IUnknown to which every exposed
// interface forwards: the outer object's when aggregated, else the object's own inner one.
// Objects are made on the heap with a count of 0; the Release that brings the count from 1 to
// 0 deletes the object through its virtual destructor. Counts change atomically.
#pragma once

#include "memsource/InnerUnknown.h"

class CComObjectBase : public CInnerUnknown {
public:
    // pOuter: the controlling IUnknown when aggregated (not counted), or null.
    explicit CComObjectBase(IUnknown* pOuter);
    CComObjectBase(const CComObjectBase&) = delete;
    CComObjectBase& operator=(const CComObjectBase&) = delete;

    // IID_IUnknown gives the inner IUnknown; anything else E_NOINTERFACE with *ppv null.
    HRESULT InnerQueryInterface(REFIID riid, void** ppv) override;
    ULONG InnerAddRef() override;
    ULONG InnerRelease() override;
    virtual ~CComObjectBase();

    IUnknown* OuterUnknown() const { return m_pOuterUnknown; }
    IUnknown* InnerUnknown() { return static_cast<CInnerUnknown*>(this); }

protected:
    IUnknown* m_pOuterUnknown;
    volatile LONG m_lRefCount;
};

// Stores the interface and adds a reference through its own table; E_POINTER for null ppv.
HRESULT ReturnInterface(IUnknown* pInterface, void** ppv);
