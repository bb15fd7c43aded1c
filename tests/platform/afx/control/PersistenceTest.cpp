// Saving and loading a control through IPersistStreamInit and IPersistPropertyBag: the version
// and the framework's own properties, nothing else.
#include "ControlTestSupport.h"

#include "win32/CodePage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::ControlTest;

// The order of these fields is the stream format: four values of four bytes, 16 in all, with no
// padding between them.
struct Saved {
    ULONG version, extentX, extentY, stockProps;
};

std::string StreamBytes(const Saved& s) {
    // The explicit length is needed because the values contain zero bytes.
    return std::string(reinterpret_cast<const char*>(&s), sizeof(s));
}

TEST_F(ControlTest, SavingToAStreamWritesTheVersionAndTheFrameworkProperties) {
    IPersistStreamInit* persist = Query<IPersistStreamInit>(IID_IPersistStreamInit);
    ASSERT_NE(persist, nullptr);
    ASSERT_EQ(persist->InitNew(), S_OK);
    // IsDirty answers S_OK for changed and S_FALSE for unchanged, so this expects a clean control
    // after InitNew.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    SIZEL extent{5000, 2500};
    ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    IStream* stream = nullptr;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, &stream), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK); // measuring does not clear it
    // TRUE asks the control to clear its dirty flag once saved, which the next check relies on.
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    std::string bytes = platform::MemoryStreamBytes(stream);
    EXPECT_EQ(bytes, StreamBytes({0x00010000, 5000, 2500, 0}));
    // The size was asked for before saving and has to match exactly: 16 bytes.
    EXPECT_EQ(size.QuadPart, bytes.size());
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestCtrl);
    stream->Release();
    object->Release();
    persist->Release();
}

TEST_F(ControlTest, LoadingFromAStreamReadsBackWhatWasSaved) {
    struct Case {
        const char* what;
        std::string bytes;
        HRESULT result;
        DWORD version;
        LONG extentX;
    };
    std::string whole = StreamBytes({0x00020003, 1234, 567, 0});
    // The version is read first and kept even if the rest is missing: four bytes yield 0x00020003,
    // then the load fails at the extent. Two bytes cannot fill the version, so the earlier
    // 0x00010000 stays. In each failed case the width keeps its previous 2646.
    const Case cases[] = {
        {"a complete stream", whole, S_OK, 0x00020003, 1234},
        {"the version alone", whole.substr(0, 4), E_FAIL, 0x00020003, 2646},
        {"a cut version", whole.substr(0, 2), E_FAIL, 0x00010000, 2646},
        {"nothing", std::string(), E_FAIL, 0x00010000, 2646},
    };
    // All cases share the fixture's one control, so each must undo what it loaded before the next
    // one checks for defaults.
    for (const Case& c : cases) {
        IPersistStreamInit* persist = Query<IPersistStreamInit>(IID_IPersistStreamInit);
        IStream* stream = nullptr;
        ASSERT_EQ(platform::CreateMemoryStream(c.bytes.data(), static_cast<ULONG>(c.bytes.size()),
                                               &stream),
                  S_OK);
        EXPECT_EQ(persist->Load(stream), c.result) << c.what;
        EXPECT_EQ(Control()->GetVersionLoaded(), c.version) << c.what;
        SIZEL extent{};
        IOleObject* object = Query<IOleObject>(IID_IOleObject);
        object->GetExtent(DVASPECT_CONTENT, &extent);
        EXPECT_EQ(extent.cx, c.extentX) << c.what;
        object->Release();
        stream->Release();
        persist->Release();
        // Back to a fresh state for the next case.
        IPersistStreamInit* reset = Query<IPersistStreamInit>(IID_IPersistStreamInit);
        IStream* fresh = nullptr;
        platform::CreateMemoryStream(nullptr, 0, &fresh);
        // The same values an untouched control saves, as the property bag test shows: 65536 is
        // 0x00010000.
        std::string defaults = StreamBytes({0x00010000, 2646, 1323, 0});
        fresh->Write(defaults.data(), static_cast<ULONG>(defaults.size()), nullptr);
        LARGE_INTEGER zero{};
        // Writing leaves the position at the end of the stream; without going back, Load would
        // find no bytes to read.
        fresh->Seek(zero, STREAM_SEEK_SET, nullptr);
        reset->Load(fresh);
        fresh->Release();
        reset->Release();
    }
}

TEST_F(ControlTest, APropertyBagExchangesTheVersionByName) {
    IPersistPropertyBag* persist = Query<IPersistPropertyBag>(IID_IPersistPropertyBag);
    ASSERT_NE(persist, nullptr);
    IPropertyBag* bag = nullptr;
    ASSERT_EQ(platform::CreateMemoryPropertyBag(&bag), S_OK);
    // The second TRUE asks for all properties, including those that still have their default
    // values.
    ASSERT_EQ(persist->Save(bag, TRUE, TRUE), S_OK);
    auto contents = platform::MemoryPropertyBagContents(bag);
    EXPECT_EQ(contents, (std::map<std::u16string, std::u16string>{{u"_Version", u"65536"},
                                                                  {u"_ExtentX", u"2646"},
                                                                  {u"_ExtentY", u"1323"},
                                                                  {u"_StockProps", u"0"}}));
    bag->Release();

    // Values are read by name and converted; what is missing keeps its default.
    ASSERT_EQ(platform::CreateMemoryPropertyBag(&bag), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // 131074 is 2 * 65536 + 2, so the text must be converted to 0x00020002.
    v.bstrVal = SysAllocString(u"131074");
    bag->Write(u"_Version", &v);
    VariantClear(&v);
    // Only the version is in this bag. Unlike a stream that is cut short, a bag with missing
    // properties still loads with S_OK.
    ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
    EXPECT_EQ(Control()->GetVersionLoaded(), 0x00020002u);
    SIZEL extent{};
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    object->GetExtent(DVASPECT_CONTENT, &extent);
    EXPECT_EQ(extent.cx, 2646);
    object->Release();
    bag->Release();
    persist->Release();
}

} // namespace
