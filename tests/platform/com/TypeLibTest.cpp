/*
 * Checks the reader that turns a text description into a type library, and the ITypeLib and
 * ITypeInfo objects that describe its contents. The fixture loads one control's library from text,
 * and its tests walk from the library to a type, and from there to functions, names and
 * implemented interfaces. References and records handed out have to be given back: the fixture
 * compares the task memory count before and after and expects the library's last release to return
 * zero. The tests outside the fixture load small texts of their own, for other spellings of the
 * language and for errors, which are reported on stderr with a line number.
 */
#include "com/ComInit.h"
#include "com/TaskMem.h"
#include "com/TypeLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A control's library: its functions are listed in an order that differs from their DISPIDs.
const char kControlLibrary[] = R"(// A control and its two interfaces.
library SONAVELLib {
    uuid {5A3D0C1E-7B2F-4C61-9E0A-1D2B3C4D5E60};
    version 1.0;
    lcid 1033;
    helpstring "Sonavel ActiveX Control module";
    helpfile "Sonavel.hlp";

    dispinterface _DSonavel {
        uuid 5A3D0C1E-7B2F-4C61-9E0A-1D2B3C4D5E61;
        hidden;
        helpstring "Dispatch interface for Sonavel Control";
        method 1 CompelWaveIn(BSTR func1, BSTR func2) void;
        method 2 PlayTempFile(BSTR func) void;
        method 3 PlayWaveFile(BSTR fileName, BSTR func) void;
        method 5 RecordToTempFile(BSTR func1, BSTR func2) void;
        method 6 PlayPauseResum() void;
        method 7 PlayStop() void;
        method 8 RenameTempFile(BSTR toFile) void;
        method 9 StopRecordDoNothing() void;
        method 10 SetRecordValve(short value) void;
        method 11 GetRecordValve() short;
        method 12 PlayStopDoNothing() void;
        method 13 FullBrowser() void;
        method 14 GetPlayErrorCode() short;
        method 4 PlayWaveFileEx(BSTR fileName, BSTR func1, BSTR func2) void;
        method 15 PlayTempFileEx(BSTR func1, BSTR func2) void;
        method -552 AboutBox() void;
    }

    /* Events: none yet. */
    dispinterface _DSonavelEvents {
        uuid 5A3D0C1E-7B2F-4C61-9E0A-1D2B3C4D5E62;
        helpstring "Event interface for Sonavel Control";
    }

    coclass Sonavel {
        uuid 5A3D0C1E-7B2F-4C61-9E0A-1D2B3C4D5E63;
        helpstring "Sonavel Control";
        control;
        default dispinterface _DSonavel;
        default source dispinterface _DSonavelEvents;
    }
}
)";

// These four ids repeat the uuids in the text above and differ only in the last byte, 0x60 to
// 0x63. A change in the text needs the same change here.
const GUID kLibId = {0x5A3D0C1E, 0x7B2F, 0x4C61, {0x9E, 0x0A, 0x1D, 0x2B, 0x3C, 0x4D, 0x5E, 0x60}};
const GUID kDispatchId = {
    0x5A3D0C1E, 0x7B2F, 0x4C61, {0x9E, 0x0A, 0x1D, 0x2B, 0x3C, 0x4D, 0x5E, 0x61}};
const GUID kEventsId = {
    0x5A3D0C1E, 0x7B2F, 0x4C61, {0x9E, 0x0A, 0x1D, 0x2B, 0x3C, 0x4D, 0x5E, 0x62}};
const GUID kClassId = {
    0x5A3D0C1E, 0x7B2F, 0x4C61, {0x9E, 0x0A, 0x1D, 0x2B, 0x3C, 0x4D, 0x5E, 0x63}};

// A null string reads as empty. Where null itself matters, a test has to look at the BSTR
// directly.
std::u16string Text(BSTR b) {
    return b ? std::u16string(b, SysStringLen(b)) : std::u16string();
}

// Takes a BSTR out-parameter's result and frees it.
struct OutBstr {
    BSTR value = nullptr;
    ~OutBstr() { SysFreeString(value); }
    // Lets an OutBstr be passed as &name where a BSTR* is wanted. It does not free an earlier
    // value, so each object may receive only one result.
    BSTR* operator&() { return &value; }
    std::u16string str() const { return Text(value); }
};

// Loads the control's library before each test and checks afterwards that the test left nothing
// behind. The check covers both reference counts and task memory, so a test that forgets one
// Release fails in TearDown even if its own checks passed.
class TypeLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the library is loaded, so that what the library itself allocates must be
        // gone at the end too.
        m_taskMemBefore = platform::testing::TaskMemOutstanding();
        ASSERT_EQ(
            platform::LoadTypeLibFromText(kControlLibrary, std::strlen(kControlLibrary), &m_lib),
            S_OK);
    }
    void TearDown() override {
        if (m_lib) {
            // Zero means that no type info or extra library reference is still held. A test that
            // releases the library itself must set m_lib to null to skip this.
            EXPECT_EQ(m_lib->Release(), 0u);
        }
        // Every record and string handed out was given back.
        EXPECT_EQ(platform::testing::TaskMemOutstanding(), m_taskMemBefore);
    }

    // The caller owns the returned reference and must release it. EXPECT is used because ASSERT
    // cannot leave a function that returns a value.
    ITypeInfo* Info(const GUID& guid) {
        ITypeInfo* info = nullptr;
        EXPECT_EQ(m_lib->GetTypeInfoOfGuid(guid, &info), S_OK);
        return info;
    }

    ITypeLib* m_lib = nullptr;
    long m_taskMemBefore = 0;
};

TEST_F(TypeLibTest, DescribesTheLibrary) {
    OutBstr name, doc, file;
    // Starts at a value the library does not have, so the zero checked below must have been
    // written by the call.
    DWORD context = 77;
    ASSERT_EQ(m_lib->GetDocumentation(-1, &name, &doc, &context, &file), S_OK);
    EXPECT_EQ(name.str(), u"SONAVELLib");
    EXPECT_EQ(doc.str(), u"Sonavel ActiveX Control module");
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(file.str(), u"Sonavel.hlp");
    // Every out-pointer is optional.
    EXPECT_EQ(m_lib->GetDocumentation(-1, nullptr, nullptr, nullptr, nullptr), S_OK);

    TLIBATTR* attr = nullptr;
    ASSERT_EQ(m_lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kLibId);
    EXPECT_EQ(attr->lcid, 1033u);
    EXPECT_EQ(attr->syskind, SYS_WIN32);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->wLibFlags, 0);
    m_lib->ReleaseTLibAttr(attr);

    ASSERT_EQ(m_lib->GetTypeInfoCount(), 3u);
    // Types are numbered in the order of the text: the two dispatch interfaces first, then the
    // class.
    const TYPEKIND kinds[] = {TKIND_DISPATCH, TKIND_DISPATCH, TKIND_COCLASS};
    const char16_t* names[] = {u"_DSonavel", u"_DSonavelEvents", u"Sonavel"};
    const char16_t* docs[] = {u"Dispatch interface for Sonavel Control",
                              u"Event interface for Sonavel Control", u"Sonavel Control"};
    for (UINT i = 0; i < 3; ++i) {
        TYPEKIND kind;
        ASSERT_EQ(m_lib->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, kinds[i]);
        OutBstr typeName, typeDoc;
        ASSERT_EQ(m_lib->GetDocumentation(i, &typeName, &typeDoc, nullptr, nullptr), S_OK);
        EXPECT_EQ(typeName.str(), names[i]);
        EXPECT_EQ(typeDoc.str(), docs[i]);
    }
    // Index 3 is one past the last type. The invalid starting pointer shows that the failing call
    // sets the result to null.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(m_lib->GetTypeInfo(3, &info), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(m_lib->GetDocumentation(3, nullptr, nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(m_lib->GetTypeInfoOfGuid(GUID_NULL, &info), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeLibTest, DispatchInterfacesCarryTheirFlagsAndCounts) {
    struct Expected {
        GUID guid;
        WORD funcs;
        WORD flags;
    } cases[] = {
        {kDispatchId, 16, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE},
        {kEventsId, 0, TYPEFLAG_FDISPATCHABLE},
    };
    for (const Expected& c : cases) {
        ITypeInfo* info = Info(c.guid);
        ASSERT_NE(info, nullptr);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, c.guid);
        EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
        EXPECT_EQ(attr->cFuncs, c.funcs);
        EXPECT_EQ(attr->cVars, 0);
        EXPECT_EQ(attr->wTypeFlags, c.flags);
        EXPECT_EQ(attr->lcid, 1033u);
        // Seven slots are the methods of IDispatch: three from IUnknown and four of its own. The
        // declared functions add none, because they are reached through Invoke.
        EXPECT_EQ(attr->cbSizeVft, static_cast<WORD>(7 * sizeof(void*)));
        info->ReleaseTypeAttr(attr);
        info->Release();
    }
}

// Goes through the functions by index and checks each against its line in the text. Index and
// DISPID are separate: PlayWaveFileEx stands at index 13 but has DISPID 4. GetFuncDesc takes the
// index, while GetNames and GetDocumentation take the DISPID.
TEST_F(TypeLibTest, FunctionsKeepTheirDeclaredOrderAndTheirDispids) {
    struct Function {
        const char16_t* name;
        MEMBERID memid;
        std::vector<std::u16string> params;
        // One type is enough here, since no function in the table mixes parameter types. For a
        // function without parameters it is VT_EMPTY and is not looked at.
        VARTYPE paramType;
        VARTYPE result;
    };
    const Function expected[] = {
        {u"CompelWaveIn", 1, {u"func1", u"func2"}, VT_BSTR, VT_VOID},
        {u"PlayTempFile", 2, {u"func"}, VT_BSTR, VT_VOID},
        {u"PlayWaveFile", 3, {u"fileName", u"func"}, VT_BSTR, VT_VOID},
        {u"RecordToTempFile", 5, {u"func1", u"func2"}, VT_BSTR, VT_VOID},
        {u"PlayPauseResum", 6, {}, VT_EMPTY, VT_VOID},
        {u"PlayStop", 7, {}, VT_EMPTY, VT_VOID},
        {u"RenameTempFile", 8, {u"toFile"}, VT_BSTR, VT_VOID},
        {u"StopRecordDoNothing", 9, {}, VT_EMPTY, VT_VOID},
        {u"SetRecordValve", 10, {u"value"}, VT_I2, VT_VOID},
        {u"GetRecordValve", 11, {}, VT_EMPTY, VT_I2},
        {u"PlayStopDoNothing", 12, {}, VT_EMPTY, VT_VOID},
        {u"FullBrowser", 13, {}, VT_EMPTY, VT_VOID},
        {u"GetPlayErrorCode", 14, {}, VT_EMPTY, VT_I2},
        {u"PlayWaveFileEx", 4, {u"fileName", u"func1", u"func2"}, VT_BSTR, VT_VOID},
        {u"PlayTempFileEx", 15, {u"func1", u"func2"}, VT_BSTR, VT_VOID},
        {u"AboutBox", DISPID_ABOUTBOX, {}, VT_EMPTY, VT_VOID},
    };
    ITypeInfo* info = Info(kDispatchId);
    ASSERT_NE(info, nullptr);
    for (UINT i = 0; i < 16; ++i) {
        const Function& f = expected[i];
        // Narrowing each character to char loses nothing, because the names are plain ASCII.
        SCOPED_TRACE(std::string(f.name, f.name + std::char_traits<char16_t>::length(f.name)));
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
        EXPECT_EQ(desc->memid, f.memid);
        EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
        EXPECT_EQ(desc->invkind, INVOKE_FUNC);
        EXPECT_EQ(desc->callconv, CC_STDCALL);
        EXPECT_EQ(desc->cParamsOpt, 0);
        // ASSERT, not EXPECT: the loop below indexes the parameter array by the expected count and
        // would run past its end if the record held fewer.
        ASSERT_EQ(desc->cParams, static_cast<SHORT>(f.params.size()));
        for (size_t p = 0; p < f.params.size(); ++p) {
            EXPECT_EQ(desc->lprgelemdescParam[p].tdesc.vt, f.paramType);
            // The text gives no direction for parameters; they are reported as inputs.
            EXPECT_EQ(desc->lprgelemdescParam[p].paramdesc.wParamFlags, PARAMFLAG_FIN);
        }
        EXPECT_EQ(desc->elemdescFunc.tdesc.vt, f.result);
        info->ReleaseFuncDesc(desc);

        // Five slots leave room to spare: the longest entry is PlayWaveFileEx with its own name
        // and three parameters.
        BSTR names[5] = {};
        UINT count = 0;
        ASSERT_EQ(info->GetNames(f.memid, names, 5, &count), S_OK);
        ASSERT_EQ(count, f.params.size() + 1);
        // The function's own name comes first, so parameter p is found at p + 1.
        EXPECT_EQ(Text(names[0]), f.name);
        for (size_t p = 0; p < f.params.size(); ++p)
            EXPECT_EQ(Text(names[p + 1]), f.params[p]);
        // The strings belong to the caller. One left unfreed would show up in the count that
        // TearDown compares.
        for (UINT n = 0; n < count; ++n)
            SysFreeString(names[n]);

        OutBstr name;
        ASSERT_EQ(info->GetDocumentation(f.memid, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(name.str(), f.name);
    }
    FUNCDESC* none = nullptr;
    // The 16 functions have indexes 0 to 15, so 16 is the first that fails.
    EXPECT_EQ(info->GetFuncDesc(16, &none), TYPE_E_ELEMENTNOTFOUND);
    // Not zero at the start, so that the failing call has to reset it.
    UINT count = 9;
    BSTR one = nullptr;
    EXPECT_EQ(info->GetNames(99, &one, 1, &count), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(count, 0u);
    // Fewer slots than names: only the first ones are given.
    ASSERT_EQ(info->GetNames(4, &one, 1, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Text(one), u"PlayWaveFileEx");
    SysFreeString(one);
    info->Release();
}

// The first name is looked up as a member and yields its DISPID; the names after it are parameters
// of that member and yield their positions. For PlayWaveFileEx(fileName, func1, func2), asking for
// the method, FUNC2 and FileName gives 4, 2 and 0. A name that is not found gets MEMBERID_NIL
// while the others keep their ids, but without the method no parameter can be found either. Part
// of a name, such as PlayTempFil, does not match.
TEST_F(TypeLibTest, NamesMapToIdsWithoutRegardToCase) {
    ITypeInfo* info = Info(kDispatchId);
    ASSERT_NE(info, nullptr);
    struct Case {
        std::vector<std::u16string> names;
        HRESULT result;
        std::vector<MEMBERID> ids;
    } cases[] = {
        {{u"playwavefileex", u"FUNC2", u"FileName"}, S_OK, {4, 2, 0}},
        {{u"ABOUTBOX"}, S_OK, {DISPID_ABOUTBOX}},
        {{u"GetRecordValve"}, S_OK, {11}},
        {{u"PlayTempFile", u"nothing"}, DISP_E_UNKNOWNNAME, {2, MEMBERID_NIL}},
        {{u"NoSuchMethod", u"func"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL, MEMBERID_NIL}},
        {{u"PlayTempFil"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ids));
        // LPOLESTR points to writable characters, so the names are copied out of the const table.
        // The pointers lead into these copies, which must stay unchanged until the call is done.
        std::vector<std::u16string> copies = c.names;
        std::vector<LPOLESTR> names;
        for (auto& n : copies)
            names.push_back(n.data());
        // Filled with a number no case expects, so an entry the call leaves untouched is noticed.
        std::vector<MEMBERID> ids(names.size(), 12345);
        EXPECT_EQ(info->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()),
                  c.result);
        EXPECT_EQ(ids, c.ids);
    }
    info->Release();
}

TEST_F(TypeLibTest, TheClassNamesItsDefaultAndDefaultSourceInterfaces) {
    ITypeInfo* coclass = Info(kClassId);
    ASSERT_NE(coclass, nullptr);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // "control" is in the text. The create flag is there by default, and a class has to say
    // "noncreatable" to lose it.
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
    EXPECT_EQ(attr->cFuncs, 0);
    ASSERT_EQ(attr->cImplTypes, 2);
    coclass->ReleaseTypeAttr(attr);

    const struct {
        GUID guid;
        INT flags;
    } impls[] = {{kDispatchId, IMPLTYPEFLAG_FDEFAULT},
                 {kEventsId, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    // An implemented interface is reached in two steps: the index gives a reference number, and
    // GetRefTypeInfo turns that into a type info with a reference of its own to release.
    for (UINT i = 0; i < 2; ++i) {
        // Zero is a valid set of flags, so the start value is one that no interface here has.
        INT flags = -1;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, impls[i].flags);
        HREFTYPE ref;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        ITypeInfo* iface = nullptr;
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, &iface), S_OK);
        TYPEATTR* ifaceAttr = nullptr;
        ASSERT_EQ(iface->GetTypeAttr(&ifaceAttr), S_OK);
        EXPECT_EQ(ifaceAttr->guid, impls[i].guid);
        iface->ReleaseTypeAttr(ifaceAttr);
        iface->Release();
    }
    HREFTYPE ref;
    INT flags;
    EXPECT_EQ(coclass->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(coclass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);

    ITypeLib* lib = nullptr;
    UINT index = 99;
    ASSERT_EQ(coclass->GetContainingTypeLib(&lib, &index), S_OK);
    // The same object must come back, not a second copy of the library. The reference that comes
    // with it is released separately from the fixture's.
    EXPECT_EQ(lib, m_lib);
    EXPECT_EQ(index, 2u);
    lib->Release();

    // Creating goes to the class's server; this class has none registered.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(coclass->CreateInstance(nullptr, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    CoUninitialize();

    // A dispatch interface has no implemented types of its own to follow.
    ITypeInfo* iface = Info(kDispatchId);
    EXPECT_EQ(iface->GetRefTypeOfImplType(0, &ref), TYPE_E_ELEMENTNOTFOUND);
    object = reinterpret_cast<void*>(1);
    // Only a class can be created; a dispatch interface is refused for its kind, before any server
    // matters.
    EXPECT_EQ(iface->CreateInstance(nullptr, IID_IUnknown, &object), TYPE_E_WRONGTYPEKIND);
    EXPECT_EQ(object, nullptr);
    iface->Release();
    coclass->Release();
}

// Gives up the library first and then goes on using a type info taken from it. The type info must
// hold the library on its own, including the names it returns.
TEST_F(TypeLibTest, ATypeInfoKeepsItsLibraryAlive) {
    ITypeInfo* info = Info(kEventsId);
    ASSERT_NE(info, nullptr);
    m_lib->Release();
    // Tells TearDown that the library has been released already; the task memory count is still
    // checked.
    m_lib = nullptr;
    OutBstr name;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.str(), u"_DSonavelEvents");
    ITypeLib* lib = nullptr;
    ASSERT_EQ(info->GetContainingTypeLib(&lib, nullptr), S_OK);
    EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
    lib->Release();
    // This is the last reference to anything in the library, so the release that returns zero also
    // frees the library.
    EXPECT_EQ(info->Release(), 0u);
}

TEST_F(TypeLibTest, ManyThreadsShareOneLibrary) {
    // The library is immutable; only reference counts change, from every thread at once.
    auto reader = [this] {
        for (int i = 0; i < 200; ++i) {
            ITypeInfo* info = nullptr;
            // Walks through the three types in turn, so the threads meet on the same objects.
            ASSERT_EQ(m_lib->GetTypeInfo(static_cast<UINT>(i % 3), &info), S_OK);
            TYPEATTR* attr = nullptr;
            ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
            // Skips the two types without functions, for which the remainder below would be a
            // division by zero.
            if (attr->cFuncs) {
                FUNCDESC* desc = nullptr;
                ASSERT_EQ(info->GetFuncDesc(static_cast<UINT>(i % attr->cFuncs), &desc), S_OK);
                info->ReleaseFuncDesc(desc);
            }
            info->ReleaseTypeAttr(attr);
            ITypeLib* lib = nullptr;
            ASSERT_EQ(info->GetContainingTypeLib(&lib, nullptr), S_OK);
            lib->Release();
            info->Release();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(reader);
    // The threads use the fixture's library, so they must finish before TearDown releases it. Its
    // checks then show whether the counts came out even.
    for (std::thread& t : threads)
        t.join();
}

TEST_F(TypeLibTest, FindsNamesOfTypesAndMembers) {
    // IsName writes the library's spelling back into the buffer, so it needs writable characters.
    // The spelling has the same length as the name asked for.
    std::u16string buffer = u"PLAYSTOP";
    BOOL found = FALSE;
    ASSERT_EQ(m_lib->IsName(buffer.data(), 0, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(buffer, u"PlayStop"); // rewritten in the library's spelling
    std::u16string missing = u"Nothing";
    ASSERT_EQ(m_lib->IsName(missing.data(), 0, &found), S_OK);
    EXPECT_FALSE(found);

    ITypeInfo* infos[2] = {};
    MEMBERID ids[2] = {};
    // On the way in this is the number of slots in the arrays, on the way out the number of
    // matches. That is why it is set again before the second search.
    USHORT count = 2;
    std::u16string member = u"aboutbox";
    ASSERT_EQ(m_lib->FindName(member.data(), 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], DISPID_ABOUTBOX);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(infos[0]->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kDispatchId);
    infos[0]->ReleaseTypeAttr(attr);
    // Each match comes with a reference that the caller has to release.
    infos[0]->Release();

    std::u16string type = u"sonavel";
    count = 2;
    ASSERT_EQ(m_lib->FindName(type.data(), 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 1);
    // A match on the type itself has no member id. The count of 1 also shows that whole names are
    // compared, since _DSonavel merely contains the text.
    EXPECT_EQ(ids[0], MEMBERID_NIL);
    infos[0]->Release();
}

// Stands in for a control's IDispatch, recording the call it receives.
class RecordingDispatch : public IDispatch {
public:
    DISPID lastId = 0;
    WORD lastFlags = 0;
    UINT lastArgs = 0;

    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        // Offers no other interface, so a type info that asked the object for one would fail.
        return E_NOINTERFACE;
    }
    // Fixed numbers, because the object lives on the test's stack and is not deleted through its
    // count.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names cannot be looked up here, so a call succeeds only if the type info passes the numeric
    // id straight on.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        lastId = id;
        lastFlags = flags;
        lastArgs = params->cArgs;
        // The result is optional, as for any IDispatch; the first call in the test below passes
        // null.
        if (result) {
            result->vt = VT_I2;
            result->iVal = 3;
        }
        return S_OK;
    }
};

TEST_F(TypeLibTest, InvokingADispatchInterfaceGoesThroughTheObjectsIDispatch) {
    ITypeInfo* info = Info(kDispatchId);
    RecordingDispatch object;
    VARIANT arg;
    arg.vt = VT_I2;
    arg.iVal = 4;
    // One argument and no named ones. The second field would hold the ids of named arguments.
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    // Invoke takes the object as an untyped pointer, so the cast makes sure that it is the
    // IDispatch part that is handed over.
    EXPECT_EQ(info->Invoke(static_cast<IDispatch*>(&object), 10, DISPATCH_METHOD, &params, nullptr,
                           nullptr, nullptr),
              S_OK);
    EXPECT_EQ(object.lastId, 10);
    EXPECT_EQ(object.lastFlags, DISPATCH_METHOD);
    EXPECT_EQ(object.lastArgs, 1u);

    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(info->Invoke(static_cast<IDispatch*>(&object), 14, DISPATCH_METHOD, &none, &result,
                           nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 3);
    // Unknown ids, and a method called as a property, never reach the object.
    object.lastId = 0;
    EXPECT_EQ(info->Invoke(static_cast<IDispatch*>(&object), 99, DISPATCH_METHOD, &none, nullptr,
                           nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // DISPID 14 exists, but only as a method, and the kind of call has to match as well as the id.
    EXPECT_EQ(info->Invoke(static_cast<IDispatch*>(&object), 14, DISPATCH_PROPERTYPUT, &none,
                           nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Still the zero set before the two refused calls, so neither of them was passed on.
    EXPECT_EQ(object.lastId, 0);
    info->Release();
}

// Hands over the text's own length, so the library reader does not depend on a closing zero.
HRESULT Load(const std::string& text, ITypeLib** lib) {
    return platform::LoadTypeLibFromText(text.data(), text.size(), lib);
}

// Covers the freer spellings: a uuid in parentheses, numbers in hexadecimal, a version without a
// minor part, a symbolic DISPID, and an extra semicolon after a closing brace. It uses no fixture,
// so it releases the library itself and checks the last count at the end.
TEST(TypeLibText, PropertiesSymbolicIdsAndOtherForms) {
    const std::string text = "library L{uuid(00000000-0000-0000-0000-0000000000A1);"
                             "lcid 0x409; version 2; helpcontext 12; control; hidden;\n"
                             "dispinterface D{uuid 00000000-0000-0000-0000-0000000000A2;"
                             " helpstring \"caf\xC3\xA9 \\\"quoted\\\"\";\n"
                             " propget DISPID_VALUE Volume() short helpstring \"the level\";\n"
                             " propput DISPID_VALUE Volume(short level) void hidden;\n"
                             " method 0x10 Take(VARIANT v, IDispatch* d, double r) VARIANT_BOOL;\n"
                             "};\n"
                             "coclass C{uuid 00000000-0000-0000-0000-0000000000A3; noncreatable;"
                             " dispinterface D;}};";
    ITypeLib* lib = nullptr;
    ASSERT_EQ(Load(text, &lib), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->lcid, 0x409u);
    EXPECT_EQ(libAttr->wMajorVerNum, 2);
    EXPECT_EQ(libAttr->wMinorVerNum, 0);
    EXPECT_EQ(libAttr->wLibFlags, LIBFLAG_FCONTROL | LIBFLAG_FHIDDEN);
    lib->ReleaseTLibAttr(libAttr);
    DWORD context = 0;
    ASSERT_EQ(lib->GetDocumentation(-1, nullptr, nullptr, &context, nullptr), S_OK);
    EXPECT_EQ(context, 12u);

    ITypeInfo* info = nullptr;
    ASSERT_EQ(lib->GetTypeInfo(0, &info), S_OK);
    OutBstr doc, file;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, &file), S_OK);
    // The two bytes C3 A9 are UTF-8 for one character, and the escaped quotes lose their
    // backslashes.
    EXPECT_EQ(doc.str(), u"caf\u00E9 \"quoted\"");
    EXPECT_EQ(file.value, nullptr); // the library names no help file

    const struct {
        MEMBERID memid;
        INVOKEKIND invkind;
        SHORT params;
        VARTYPE result;
        WORD flags;
    } funcs[] = {{DISPID_VALUE, INVOKE_PROPERTYGET, 0, VT_I2, 0},
                 {DISPID_VALUE, INVOKE_PROPERTYPUT, 1, VT_VOID, FUNCFLAG_FHIDDEN},
                 {0x10, INVOKE_FUNC, 3, VT_BOOL, 0}};
    for (UINT i = 0; i < 3; ++i) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
        EXPECT_EQ(desc->memid, funcs[i].memid);
        EXPECT_EQ(desc->invkind, funcs[i].invkind);
        EXPECT_EQ(desc->cParams, funcs[i].params);
        EXPECT_EQ(desc->elemdescFunc.tdesc.vt, funcs[i].result);
        EXPECT_EQ(desc->wFuncFlags, funcs[i].flags);
        // Only the last function takes several types; the order checked is that of its
        // declaration.
        if (i == 2) {
            EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_VARIANT);
            EXPECT_EQ(desc->lprgelemdescParam[1].tdesc.vt, VT_DISPATCH);
            EXPECT_EQ(desc->lprgelemdescParam[2].tdesc.vt, VT_R8);
        }
        info->ReleaseFuncDesc(desc);
    }
    OutBstr memberDoc;
    // Both halves of the property share this id, but only the get has a help string, and that is
    // the one returned.
    ASSERT_EQ(info->GetDocumentation(DISPID_VALUE, nullptr, &memberDoc, nullptr, nullptr), S_OK);
    EXPECT_EQ(memberDoc.str(), u"the level");
    // The put's parameter is found by name although the get has none.
    std::u16string volume = u"volume", level = u"LEVEL";
    LPOLESTR names[] = {volume.data(), level.data()};
    MEMBERID ids[2];
    EXPECT_EQ(info->GetIDsOfNames(names, 2, ids), S_OK);
    EXPECT_EQ(ids[0], DISPID_VALUE);
    // Position 0, because level is the put's first and only parameter.
    EXPECT_EQ(ids[1], 0);
    info->Release();

    ASSERT_EQ(lib->GetTypeInfo(1, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // "noncreatable" takes away the create flag that the control's class had without asking for
    // it.
    EXPECT_EQ(attr->wTypeFlags, 0); // not creatable, not a control
    info->ReleaseTypeAttr(attr);
    INT implFlags = -1;
    ASSERT_EQ(info->GetImplTypeFlags(0, &implFlags), S_OK);
    // Neither "default" nor "source" is written before the interface, so no flag is set.
    EXPECT_EQ(implFlags, 0);
    info->Release();
    EXPECT_EQ(lib->Release(), 0u);
}

// One faulty text with all that its failure must show: the returned code, the line named in the
// message, and a piece of the message.
struct BadCase {
    const char* what;
    const char* text;
    HRESULT result;
    // Counted from 1. A newline in the text moves it on, so adding or removing one in a case
    // changes the number expected.
    int line;
    const char* message; // a part of the message
};

// Leaves the library open; whoever uses it adds the closing brace.
const char kHead[] = "library L {\n uuid 00000000-0000-0000-0000-000000000001;\n";
// The # makes a string of the argument, which then joins the literals around it. The argument has
// to be a single digit to complete the twelve digits of the last group: U(2) ends in 000000000002.
// It holds no newline, so it leaves the line count alone.
#define U(n) " uuid 00000000-0000-0000-0000-00000000000" #n ";"

const BadCase kBadCases[] = {
    {"empty text", "", TYPE_E_INVDATAREAD, 1, "expected 'library'"},
    {"misspelt keyword", "\n\nlibrar L {}", TYPE_E_INVDATAREAD, 3, "expected 'library'"},
    {"library without uuid", "library L {\n version 1.0;\n}", TYPE_E_INVDATAREAD, 1, "no uuid"},
    {"malformed uuid", "library L {\n uuid 1234-5678;\n}", TYPE_E_INVDATAREAD, 2, "malformed uuid"},
    {"uuid given twice", "library L {\n uuid 00000000-0000-0000-0000-000000000001;\n" U(1) "\n}",
     TYPE_E_INVDATAREAD, 3, "given twice"},
    {"unknown statement", "library L {\n uuid 00000000-0000-0000-0000-000000000001;\n\n colour 3;}",
     TYPE_E_INVDATAREAD, 4, "unknown statement 'colour'"},
    {"missing semicolon", "library L {\n version 1.0\n lcid 9;}", TYPE_E_INVDATAREAD, 3,
     "expected ';'"},
    {"version too large", "library L {\n version 70000.0;}", TYPE_E_INVDATAREAD, 2, "version"},
    {"string not closed", "library L {\n helpstring \"abc;\n}", TYPE_E_INVDATAREAD, 2,
     "not closed"},
    {"comment not closed", "library L {\n /* a\n b\n", TYPE_E_INVDATAREAD, 2, "comment"},
    {"stray character", "library L {\n uuid 00000000-0000-0000-0000-000000000001;\n @}",
     TYPE_E_INVDATAREAD, 3, "unexpected '@'"},
    {"text ends inside the library", "library L {\n uuid 00000000-0000-0000-0000-000000000001;\n",
     TYPE_E_INVDATAREAD, 3, "the end of the text"},
    {"text after the library",
     "library L {\n uuid 00000000-0000-0000-0000-000000000001;\n}\nlibrary M {}",
     TYPE_E_INVDATAREAD, 4, "after the library"},
    {"dispinterface without uuid", "library L {" U(1) "\n dispinterface D {\n }\n}",
     TYPE_E_INVDATAREAD, 2, "no uuid"},
    {"DISPID out of range",
     "library L {" U(1) "\n dispinterface D {" U(2) "\n method 4294967296 F() void;}}",
     TYPE_E_INVDATAREAD, 3, "DISPID"},
    {"unknown parameter type",
     "library L {" U(1) "\n dispinterface D {" U(2) "\n method 1 F(string s) void;}}",
     TYPE_E_UNDEFINEDTYPE, 3, "unknown type 'string'"},
    {"unknown result type",
     "library L {" U(1) "\n dispinterface D {" U(2) "\n method 1 F() int*;}}", TYPE_E_UNDEFINEDTYPE,
     3, "unknown type 'int*'"},
    {"void parameter",
     "library L {" U(1) "\n dispinterface D {" U(2) "\n method 1 F(void v) void;}}",
     TYPE_E_INVDATAREAD, 3, "cannot be void"},
    {"parameter named twice",
     "library L {" U(1) "\n dispinterface D {" U(2) "\n method 1 F(BSTR a,\n BSTR A) void;}}",
     TYPE_E_AMBIGUOUSNAME, 4, "named twice"},
    {"member declared twice",
     "library L {" U(1) "\n dispinterface D {" U(2) "\n method 1 F() void;\n method 2 f() void;}}",
     TYPE_E_AMBIGUOUSNAME, 4, "declared twice"},
    {"two members with one DISPID",
     "library L {" U(1) "\n dispinterface D {" U(2) "\n method 1 F() void;\n method 1 G() void;}}",
     TYPE_E_DUPLICATEID, 4, "DISPID of F"},
    {"property get returning nothing",
     "library L {" U(1) "\n dispinterface D {" U(2) "\n propget 1 P() void;}}", TYPE_E_INVDATAREAD,
     3, "returns nothing"},
    {"two types of one name",
     "library L {" U(1) "\n dispinterface D {" U(2) "}\n dispinterface D {" U(3) "}}",
     TYPE_E_NAMECONFLICT, 3, "already used on line 2"},
    {"two types of one uuid",
     "library L {" U(1) "\n dispinterface D {" U(2) "}\n dispinterface E {" U(2) "}}",
     TYPE_E_NAMECONFLICT, 3, "uuid of D"},
    {"a type with the library's uuid", "library L {" U(1) "\n dispinterface D {" U(1) "}}",
     TYPE_E_NAMECONFLICT, 2, "uuid of the library"},
    {"class naming an unknown interface",
     "library L {" U(1) "\n coclass C {" U(3) "\n default dispinterface Missing;}}",
     TYPE_E_UNDEFINEDTYPE, 3, "no dispinterface named Missing"},
    {"class naming a class",
     "library L {" U(1) "\n coclass C {" U(3) "}\n coclass K {" U(4) "\n dispinterface C;}}",
     TYPE_E_WRONGTYPEKIND, 4, "not a dispinterface"},
    {"two default interfaces",
     "library L {" U(1) "\n dispinterface D {" U(2) "}\n dispinterface E {" U(
         3) "}\n coclass C {" U(4) "\n default dispinterface D;\n default dispinterface E;}}",
     TYPE_E_INVDATAREAD, 6, "second default"},
    {"two default source interfaces",
     "library L {" U(1) "\n dispinterface D {" U(2) "}\n dispinterface E {" U(
         3) "}\n coclass C {" U(4) "\n default source dispinterface D;\n default source "
                                   "dispinterface E;}}",
     TYPE_E_INVDATAREAD, 6, "second default source"},
    {"interface flag without the interface",
     "library L {" U(1) "\n coclass C {" U(3) "\n default source D;}}", TYPE_E_INVDATAREAD, 3,
     "expected 'dispinterface'"},
};

TEST(TypeLibText, BadDescriptionsFailWithTheirLine) {
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.what);
        // Starts as an invalid pointer, so the null check below shows that a failed load clears
        // its result.
        ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
        // Capturing starts anew for each case and is ended right after the load, so the message
        // belongs to this text only.
        testing::internal::CaptureStderr();
        HRESULT hr = Load(c.text, &lib);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(lib, nullptr);
        std::string where = "type library description, line " + std::to_string(c.line) + ": ";
        // Searching backwards from position 0 can match only at the very start, so the message
        // must begin with the line.
        EXPECT_EQ(message.rfind(where, 0), 0u) << message;
        // Only a part is compared, which leaves the rest of the wording free to change.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(TypeLibText, RefusesMissingArguments) {
    ITypeLib* lib = nullptr;
    EXPECT_EQ(platform::LoadTypeLibFromText(nullptr, 4, &lib), E_INVALIDARG);
    // A missing place for the result has its own code. The text is incomplete as well, so the
    // pointer is what gets reported.
    EXPECT_EQ(platform::LoadTypeLibFromText("library", 7, nullptr), E_POINTER);
}

TEST(TypeLibText, ReadsOnlyTheLengthGiven) {
    // The text need not be terminated; what follows it is not read.
    std::string text = std::string(kHead) + "}garbage";
    ITypeLib* lib = nullptr;
    // The 7 characters cut off are "garbage". If they were read, the load would fail as it does
    // for other text after the library.
    ASSERT_EQ(platform::LoadTypeLibFromText(text.data(), text.size() - 7, &lib), S_OK);
    lib->Release();
}

} // namespace
