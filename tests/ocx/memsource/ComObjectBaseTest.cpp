/*
 * Checks the reference counting and interface lookup of CComObjectBase, alone and aggregated. A
 * new object has no reference; the first comes from QueryInterface or InnerAddRef, and the Release
 * that returns to zero destroys it. When aggregated, the outer object holds the inner IUnknown,
 * while the allocator interfaces handed out count and query on the outer object.
 */
#include "graph/SampleInterfaces.h"
#include "memsource/ComObjectBase.h"
#include "memsource/PageAllocator.h"

#include <gtest/gtest.h>

namespace {

// A bare framework object; its destructor makes an AddRef/Release pair, as cleanup code may.
class CPlainObject : public CComObjectBase {
public:
    explicit CPlainObject(int* pDestroyed) : CComObjectBase(nullptr), m_pDestroyed(pDestroyed) {}
    ~CPlainObject() override {
        // The count rises and falls back during destruction; if this Release destroyed the object
        // again, the tests' count of one would be exceeded.
        InnerUnknown()->AddRef();
        InnerUnknown()->Release();
        ++*m_pDestroyed;
    }

private:
    int* m_pDestroyed;
};

TEST(ComObjectBase, FirstReferenceComesFromQueryInterfaceAndLastReleaseDestroysOnce) {
    int destroyed = 0;
    auto* pObject = new CPlainObject(&destroyed);
    IUnknown* pUnknown = nullptr;
    ASSERT_EQ(
        pObject->InnerUnknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknown)),
        S_OK);
    EXPECT_EQ(pUnknown, pObject->InnerUnknown());
    EXPECT_EQ(static_cast<void*>(pUnknown), static_cast<void*>(pObject));
    EXPECT_EQ(pUnknown->AddRef(), 2u);
    EXPECT_EQ(pUnknown->Release(), 1u);
    EXPECT_EQ(pUnknown->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectBase, AddRefAtZeroAndMissingInterfaces) {
    int destroyed = 0;
    auto* pObject = new CPlainObject(&destroyed);
    EXPECT_EQ(pObject->InnerAddRef(), 1u);
    // Starts non-null, so the null afterwards shows that the failed query cleared it.
    void* pv = &destroyed;
    EXPECT_EQ(pObject->InnerQueryInterface(IID_IMemAllocator, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(pObject->InnerQueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(ReturnInterface(pObject->InnerUnknown(), nullptr), E_POINTER);
    pObject->InnerRelease();
    EXPECT_EQ(destroyed, 1);
}

// An outer object that aggregates an allocator: it owns the allocator's inner IUnknown and
// hands out the allocator's interfaces as its own.
class COuter : public IUnknown {
public:
    COuter() {
        HRESULT hr = S_OK;
        m_pAllocator = new CPageAllocator(this, &hr);
        m_pInner = m_pAllocator->InnerUnknown();
        // This reference keeps the allocator alive. It must be taken on the inner IUnknown,
        // because the allocator's other interfaces count on this outer object.
        m_pInner->AddRef();
    }
    virtual ~COuter() { m_pInner->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        // Answered here so that the pair has one identity; passed on, it would yield the
        // allocator's inner IUnknown.
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return m_pInner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    LONG refs = 1;
    int queries = 0;
    CPageAllocator* m_pAllocator;
    IUnknown* m_pInner;
};

TEST(ComObjectBase, AggregatedInterfacesForwardToTheOuterObject) {
    COuter outer;
    IMemAllocator* pAllocator = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&pAllocator)), S_OK);
    // The reference went to the outer object, not to the allocator's own count.
    EXPECT_EQ(outer.refs, 2);
    IUnknown* pIdentity = nullptr;
    ASSERT_EQ(pAllocator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)), S_OK);
    EXPECT_EQ(pIdentity, static_cast<IUnknown*>(&outer));
    // One query was made directly, the other was forwarded by the allocator's interface.
    EXPECT_EQ(outer.queries, 2);
    pIdentity->Release();
    pAllocator->Release();
    EXPECT_EQ(outer.refs, 1);
}

} // namespace
