// The control's persistent state, as a container saves and loads it: the version 1.0 and the
// framework's own properties, nothing of the control's own.
#include "ModuleTestSupport.h"

#include "com/ClassObject.h"
#include "com/Variant.h"
#include "control/SonavelIds.h"
#include "hosting/ObjIdl.h"
#include "hosting/PropertyBag.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Mirrors the saved stream field by field. All four members have the same type, so there is no
// padding and the struct's raw bytes can be compared with the stream's.
struct Stored {
    ULONG version, extentX, extentY, stockProps;
};

std::string Bytes(const Stored& s) {
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
}

class PersistenceTest : public testsupport::ModuleTest {
protected:
    // Asks the module's own DllGetClassObject for the factory, so these tests need no
    // registration. The caller owns the returned reference; on failure the result stays null,
    // which is why each test asserts on it first.
    template <class T> T* NewControl(REFIID iid) {
        T* control = nullptr;
        auto get = Export<LPFNGETCLASSOBJECT>("DllGetClassObject");
        IClassFactory* factory = nullptr;
        EXPECT_EQ(get(CLSID_Sonavel, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&control)),
                      S_OK);
            factory->Release();
        }
        return control;
    }
};

TEST_F(PersistenceTest, AStreamHoldsTheVersionAndTheFrameworksPropertiesOnly) {
    IPersistStreamInit* control = NewControl<IPersistStreamInit>(IID_IPersistStreamInit);
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->InitNew(), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, &stream), S_OK);
    ASSERT_EQ(control->Save(stream, TRUE), S_OK);
    const std::string saved = platform::MemoryStreamBytes(stream);
    // The exact size shows that nothing follows the four fields, and it has to hold before the
    // memcpy below reads sizeof(Stored) bytes.
    ASSERT_EQ(saved.size(), sizeof(Stored));
    Stored fresh;
    std::memcpy(&fresh, saved.data(), sizeof fresh);
    EXPECT_EQ(fresh.version, 0x00010000u);
    EXPECT_EQ(fresh.stockProps, 0u);
    stream->Release();

    // What another version saved loads; saving again writes the control's own version 1.0 and
    // keeps the loaded extent.
    const std::string other = Bytes({0x00020003, 4000, 3000, 0});
    ASSERT_EQ(platform::CreateMemoryStream(other.data(), static_cast<ULONG>(other.size()), &stream),
              S_OK);
    EXPECT_EQ(control->Load(stream), S_OK);
    stream->Release();
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, &stream), S_OK);
    ASSERT_EQ(control->Save(stream, TRUE), S_OK);
    // The round trip in numbers: version 0x00020003 with extent 4000 by 3000 goes in, and version
    // 0x00010000 with extent 4000 by 3000 comes out. The version is written anew while the extent
    // is carried over.
    EXPECT_EQ(platform::MemoryStreamBytes(stream), Bytes({0x00010000, 4000, 3000, 0}));
    stream->Release();
    // A count of 0 shows that neither Load nor Save left a reference behind. The control has to be
    // gone before TearDown drops the module that holds its code.
    EXPECT_EQ(control->Release(), 0u);
}

TEST_F(PersistenceTest, APropertyBagGetsTheVersionAndIgnoresValuesOfItsOwn) {
    IPersistPropertyBag* control = NewControl<IPersistPropertyBag>(IID_IPersistPropertyBag);
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->InitNew(), S_OK);
    IPropertyBag* bag = nullptr;
    ASSERT_EQ(platform::CreateMemoryPropertyBag(&bag), S_OK);
    // A page's <param> elements for properties the control does not have.
    for (const char16_t* name : {u"Sensitivity", u"BaseDir"}) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(u"5");
        bag->Write(name, &v);
        // Frees the string allocated for this round; the variant owns it once bstrVal is set.
        VariantClear(&v);
    }
    EXPECT_EQ(control->Load(bag, nullptr), S_OK);
    bag->Release();

    // Saving goes into a fresh bag, so the names found below come from Save and not from the two
    // values written above.
    ASSERT_EQ(platform::CreateMemoryPropertyBag(&bag), S_OK);
    ASSERT_EQ(control->Save(bag, TRUE, TRUE), S_OK);
    std::map<std::u16string, std::u16string> saved = platform::MemoryPropertyBagContents(bag);
    std::vector<std::u16string> names;
    for (const auto& entry : saved)
        names.push_back(entry.first);
    // The map hands its keys out sorted, so the expected list is in alphabetical order whatever
    // order the control wrote them in. Sensitivity or BaseDir would show up here if the control
    // had kept them.
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"_ExtentX", u"_ExtentY", u"_StockProps", u"_Version"}));
    // The bag holds the version as decimal text: 0x00010000 is 65536, the same 1.0 the stream test
    // expects.
    EXPECT_EQ(saved[u"_Version"], u"65536");
    bag->Release();
    EXPECT_EQ(control->Release(), 0u);
}

} // namespace
