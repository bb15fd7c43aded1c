// The owning interface pointer and the script call's holders: who holds a reference, and that
// every value is freed on every path.
#include "com/ComPtr.h"
#include "com/DispatchArgs.h"
#include "com/ScopedBstr.h"
#include "com/ScopedVariant.h"
#include "com/TaskMem.h"

#include <gtest/gtest.h>

namespace {

const IID IID_ICounted = {
    0x6A1C0F52, 0x2B4E, 0x4F1A, {0x9D, 0x11, 0x3C, 0x5E, 0x7A, 0x01, 0x22, 0x44}};

// An object that counts its references and never deletes itself, so a test can read the count.
struct Counted : IUnknown {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_ICounted) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1; // the creator's
};

TEST(ComPtr, HoldsExactlyOneReferenceOfItsOwnWhateverWayItGotThePointer) {
    Counted object;
    {
        auto adopted = platform::ComPtr<IUnknown>::Adopt(&object);
        EXPECT_EQ(object.refs, 1u) << "adopting takes over the creator's reference";
        platform::ComPtr<IUnknown> added(&object);
        EXPECT_EQ(object.refs, 2u);
        platform::ComPtr<IUnknown> copy = added;
        EXPECT_EQ(object.refs, 3u);
        platform::ComPtr<IUnknown> moved = std::move(copy);
        EXPECT_EQ(object.refs, 3u);
        EXPECT_FALSE(copy);
        moved = added;
        EXPECT_EQ(object.refs, 3u) << "assigning the same object keeps the count";
        IUnknown* out = nullptr;
        moved.CopyTo(&out);
        EXPECT_EQ(object.refs, 4u);
        out->Release();
        moved.Reset();
        EXPECT_EQ(object.refs, 2u);
        IUnknown* detached = added.Detach();
        EXPECT_EQ(object.refs, 2u);
        EXPECT_FALSE(added);
        detached->Release();
        EXPECT_EQ(object.refs, 1u);
    }
    EXPECT_EQ(object.refs, 0u) << "the adopted reference goes with its holder";
}

TEST(ComPtr, AnOutParameterReleasesWhatWasHeldAndAsAsksTheObject) {
    Counted first, second;
    platform::ComPtr<IUnknown> held(&first);
    EXPECT_EQ(first.refs, 2u);
    ASSERT_EQ(second.QueryInterface(IID_IUnknown, held.PutVoid()), S_OK);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 2u);

    HRESULT hr = E_FAIL;
    platform::ComPtr<IUnknown> same = held.As<IUnknown>(IID_ICounted, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(same.Get(), &second);
    EXPECT_EQ(second.refs, 3u);
    platform::ComPtr<IUnknown> none = held.As<IUnknown>(IID_IDispatch, &hr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_FALSE(none);
    EXPECT_EQ(platform::ComPtr<IUnknown>().As<IUnknown>(IID_IUnknown, &hr).Get(), nullptr);
    EXPECT_EQ(hr, E_POINTER);
}

TEST(ScriptCallHolders, FreeEveryStringTheyHoldAndKeepTheCallsOrder) {
    const long before = platform::testing::TaskMemOutstanding();
    {
        platform::ScopedBstr text(SysAllocString(u"kept"));
        platform::ScopedVariant value;
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(u"value");
        platform::DispatchArgs args;
        ASSERT_EQ(args.Allocate(3), S_OK);
        for (UINT i = 0; i < args.Count(); ++i) {
            args.At(i).vt = VT_I2;
            args.At(i).iVal = static_cast<SHORT>(i);
        }
        args.At(1).vt = VT_BSTR;
        args.At(1).bstrVal = SysAllocString(u"second");
        DISPPARAMS* params = args.Params();
        ASSERT_EQ(params->cArgs, 3u);
        EXPECT_EQ(params->rgvarg[2].iVal, 0) << "the call's first argument comes last";
        EXPECT_EQ(params->rgvarg[0].iVal, 2);
        EXPECT_EQ(params->cNamedArgs, 0u);
        EXPECT_GT(platform::testing::TaskMemOutstanding(), before);
        BSTR handed = text.Detach();
        text.Reset(handed);
    }
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before);
}

} // namespace
