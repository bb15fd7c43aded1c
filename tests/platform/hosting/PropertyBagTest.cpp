/*
 * Writes VARIANTs into an in-memory IPropertyBag and reads them back, as stored or converted to
 * the type preset in the output. RecordingLog is passed to Read to capture what it reports for a
 * missing name, and BagRef releases the bag when a test ends.
 */
#include "hosting/PropertyBag.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingLog final : public IErrorLog {
public:
    // Hands out this without counting, because the log lives on the test's stack and its AddRef
    // and Release return fixed numbers.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IErrorLog) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AddError(LPCOLESTR name, EXCEPINFO* info) override {
        names.emplace_back(name);
        // A null info is stored as S_OK so that names and scodes keep matching indexes.
        scodes.push_back(info ? info->scode : S_OK);
        return S_OK;
    }
    std::vector<std::u16string> names;
    std::vector<HRESULT> scodes;
};

struct BagRef {
    IPropertyBag* p = nullptr;
    ~BagRef() {
        if (p)
            p->Release();
    }
};

TEST(MemoryPropertyBag, ReadGivesTheStoredTypeOrTheOneAskedFor) {
    BagRef bag;
    ASSERT_EQ(platform::CreateMemoryPropertyBag(&bag.p), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 65536;
    ASSERT_EQ(bag.p->Write(u"_Version", &v), S_OK);

    VARIANT out;
    VariantInit(&out);
    // VariantInit leaves VT_EMPTY, which asks for the type as stored.
    ASSERT_EQ(bag.p->Read(u"_Version", &out, nullptr), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 65536);

    VariantInit(&out);
    out.vt = VT_BSTR;
    ASSERT_EQ(bag.p->Read(u"_Version", &out, nullptr), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(out.bstrVal), u"65536");
    // The returned string belongs to the caller and must be freed before out is used again.
    VariantClear(&out);

    VariantInit(&out);
    // VT_I2 ends at 32767, so 65536 cannot be converted.
    out.vt = VT_I2;
    EXPECT_EQ(bag.p->Read(u"_Version", &out, nullptr), DISP_E_OVERFLOW);
    // Names are exact.
    VariantInit(&out);
    EXPECT_EQ(bag.p->Read(u"_version", &out, nullptr), E_INVALIDARG);
}

TEST(MemoryPropertyBag, MissingPropertyIsLoggedAndWritesReplace) {
    BagRef bag;
    ASSERT_EQ(platform::CreateMemoryPropertyBag(&bag.p), S_OK);
    RecordingLog log;
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(bag.p->Read(u"Missing", &out, &log), E_INVALIDARG);
    ASSERT_EQ(log.names.size(), 1u);
    EXPECT_EQ(log.names[0], u"Missing");
    EXPECT_EQ(log.scodes[0], E_INVALIDARG);

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"first");
    ASSERT_EQ(bag.p->Write(u"Name", &v), S_OK);
    VariantClear(&v); // the bag keeps its own copy
    v.vt = VT_I2;
    v.iVal = 7;
    ASSERT_EQ(bag.p->Write(u"Name", &v), S_OK);
    // The contents come back as text, so the number 7 reads "7"; the single entry shows that a
    // value of another type replaced the string.
    auto contents = platform::MemoryPropertyBagContents(bag.p);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[u"Name"], u"7");
}

} // namespace
