// _DSonavel and its type library: the sixteen methods by name and DISPID with their parameter
// counts and result types, the registered library SONAVELLib as the control serves it, the
// control's identity, persistence, painting and About box.
#include "SonavelFixture.h"

#include "afx/Registration.h"
#include "com/TaskMem.h"
#include "com/TypeLib.h"
#include "control/SonavelIds.h"
#include "hosting/PropertyBag.h"
#include "win32/CodePage.h"
#include "win32/Gdi.h"
#include "win32/UiService.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using testsupport::SonavelTest;

// The methods in the order of the type library, with their DISPIDs and parameters.
struct Method {
    const char16_t* name;
    DISPID dispid;
    std::vector<const char16_t*> params;
    VARTYPE result;
};
// The position in this table is the index passed to GetFuncDesc, so rows must stay in library
// order and not be sorted by DISPID: PlayWaveFileEx has DISPID 4 but stands after DISPID 14. The
// number of names in params doubles as the expected argument count.
const std::vector<Method>& LibraryOrder() {
    static const std::vector<Method> methods = {
        {u"CompelWaveIn", 1, {u"func1", u"func2"}, VT_VOID},
        {u"PlayTempFile", 2, {u"func"}, VT_VOID},
        {u"PlayWaveFile", 3, {u"fileName", u"func"}, VT_VOID},
        {u"RecordToTempFile", 5, {u"func1", u"func2"}, VT_VOID},
        {u"PlayPauseResum", 6, {}, VT_VOID},
        {u"PlayStop", 7, {}, VT_VOID},
        {u"RenameTempFile", 8, {u"toFile"}, VT_VOID},
        {u"StopRecordDoNothing", 9, {}, VT_VOID},
        {u"SetRecordValve", 10, {u"value"}, VT_VOID},
        {u"GetRecordValve", 11, {}, VT_I2},
        {u"PlayStopDoNothing", 12, {}, VT_VOID},
        {u"FullBrowser", 13, {}, VT_VOID},
        {u"GetPlayErrorCode", 14, {}, VT_I2},
        {u"PlayWaveFileEx", 4, {u"fileName", u"func1", u"func2"}, VT_VOID},
        {u"PlayTempFileEx", 15, {u"func1", u"func2"}, VT_VOID},
        {u"AboutBox", DISPID_ABOUTBOX, {}, VT_VOID},
    };
    return methods;
}

// Used for failure messages, where a null text becomes an empty one instead of being dereferenced.
std::string Utf8(const char16_t* text) {
    return platform::WideToUtf8(text ? text : u"");
}

// Takes over the BSTR: the text is copied first and the original freed, so the caller must not use
// the pointer again. Null gives an empty string, and SysFreeString accepts null too.
std::u16string Take(BSTR text) {
    std::u16string value = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    return value;
}

// Gives each test its own new control. A failed creation is a fatal failure in SetUp, so the test
// body is then skipped and may use the pointer unchecked.
class DispatchInterface : public SonavelTest {
protected:
    void SetUp() override {
        SonavelTest::SetUp();
        control = Create();
        ASSERT_NE(control, nullptr);
    }
    // The pointer comes back with a reference of its own that the caller must release. A refused
    // interface records a failure and returns whatever QueryInterface left in p, so callers check
    // for null before using it.
    template <class T> T* Query(REFIID iid) {
        T* p = nullptr;
        EXPECT_EQ(control->QueryInterface(iid, reinterpret_cast<void**>(&p)), S_OK);
        return p;
    }

    IDispatch* control = nullptr;
};

TEST_F(DispatchInterface, EachMethodHasItsDispidAndIsRefusedWithTheWrongArgumentCount) {
    for (const Method& m : LibraryOrder()) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(m.name)};
        DISPID id = 0;
        ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK)
            << Utf8(m.name);
        EXPECT_EQ(id, m.dispid) << Utf8(m.name);
        // One argument too many: the framework refuses the call before the method runs.
        std::vector<VARIANT> args(m.params.size() + 1);
        // The arguments are all 16-bit integers, even for methods that want strings. The expected
        // error is still the one about the count, which shows that the count is checked before any
        // types. GetRecordValve, with no parameters, gets one argument, and PlayWaveFileEx gets
        // four.
        for (VARIANT& v : args) {
            VariantInit(&v);
            v.vt = VT_I2;
        }
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        EXPECT_EQ(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                  nullptr, nullptr, nullptr),
                  DISP_E_BADPARAMCOUNT)
            << Utf8(m.name);
    }
    // The unknown names include a known name with a character added and a data member of the C++
    // class, so neither a matching prefix nor a member name is enough to obtain a DISPID.
    for (const char16_t* unknown : {u"PlayFile", u"AboutBox2", u"m_nThreshold", u""}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(unknown)};
        DISPID id = 0;
        EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id),
                  DISP_E_UNKNOWNNAME)
            << Utf8(unknown);
    }
    // Nothing ran: no callback name was stored.
    EXPECT_TRUE(Ctrl(control)->m_strFunc1.IsEmpty());
}

TEST_F(DispatchInterface, TheTwoQueriesAnswerWithA16BitInteger) {
    VARIANT result;
    for (const char16_t* name : {u"GetRecordValve", u"GetPlayErrorCode"}) {
        VariantInit(&result);
        ASSERT_EQ(Call(control, name, {}, &result), S_OK);
        EXPECT_EQ(result.vt, VT_I2) << Utf8(name);
    }
    // A method without a result must leave the variant as VariantInit set it, and not store a zero
    // of some type.
    VariantInit(&result);
    ASSERT_EQ(Call(control, u"PlayStop", {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST_F(DispatchInterface, TypeInformationNeedsTheRegisteredLibrary) {
    UINT count = 0;
    ASSERT_EQ(control->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    // The pointer starts as a non-null dummy, so finding null afterwards proves that the failing
    // call cleared it. The count above is 1 even though the library cannot be loaded.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(control->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
}

TEST_F(DispatchInterface, TheRegisteredLibraryDescribesTheInterfaceInItsOwnOrder) {
    // The registration has to come before GetTypeInfo, which otherwise answers
    // TYPE_E_LIBNOTREGISTERED as in the test above.
    ASSERT_TRUE(AfxOleRegisterTypeLib(Module(), LIBID_SONAVELLib));
    ITypeInfo* info = nullptr;
    ASSERT_EQ(control->GetTypeInfo(0, 1033, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, DIID__DSonavel);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FHIDDEN);
    EXPECT_EQ(attr->cVars, 0);
    // The count is a fatal check because the loop below uses the table's size to index the
    // library's functions. The attributes are read before ReleaseTypeAttr, which ends their life.
    ASSERT_EQ(attr->cFuncs, LibraryOrder().size());
    info->ReleaseTypeAttr(attr);
    BSTR doc = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(doc), u"Dispatch interface for Sonavel Control");

    for (UINT i = 0; i < LibraryOrder().size(); ++i) {
        const Method& m = LibraryOrder()[i];
        FUNCDESC* func = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &func), S_OK);
        EXPECT_EQ(func->memid, m.dispid) << Utf8(m.name);
        EXPECT_EQ(func->invkind, INVOKE_FUNC) << Utf8(m.name);
        EXPECT_EQ(func->funckind, FUNC_DISPATCH) << Utf8(m.name);
        EXPECT_EQ(func->elemdescFunc.tdesc.vt, m.result) << Utf8(m.name);
        ASSERT_EQ(func->cParams, static_cast<SHORT>(m.params.size())) << Utf8(m.name);
        // Four places are enough for the method's own name and its parameters, of which no method
        // has more than two.
        BSTR names[4] = {};
        UINT got = 0;
        ASSERT_EQ(info->GetNames(func->memid, names, 4, &got), S_OK);
        // GetNames puts the method's name first and counts it, so PlayWaveFileEx yields four names
        // for its three parameters...
        ASSERT_EQ(got, m.params.size() + 1) << Utf8(m.name);
        EXPECT_EQ(Take(names[0]), m.name);
        for (size_t p = 0; p < m.params.size(); ++p) {
            EXPECT_EQ(Take(names[p + 1]), m.params[p]) << Utf8(m.name);
            // Only SetRecordValve has a parameter called value, and it is a 16-bit integer. The
            // other parameters are file or callback names and travel as BSTR.
            VARTYPE expected = std::u16string(m.params[p]) == u"value" ? VT_I2 : VT_BSTR;
            EXPECT_EQ(func->lprgelemdescParam[p].tdesc.vt, expected) << Utf8(m.name);
        }
        info->ReleaseFuncDesc(func);
    }

    ITypeLib* lib = nullptr;
    // The index starts at 99, a position the library does not have, so the check for 0 cannot pass
    // merely because nothing was written.
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
    EXPECT_EQ(index, 0u);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->guid, LIBID_SONAVELLib);
    EXPECT_EQ(libAttr->wMajorVerNum, 1);
    EXPECT_EQ(libAttr->wMinorVerNum, 0);
    EXPECT_EQ(libAttr->lcid, 1033u);
    lib->ReleaseTLibAttr(libAttr);
    BSTR name = nullptr, helpFile = nullptr;
    // Index -1 asks for the documentation of the library itself and not of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, &helpFile), S_OK);
    EXPECT_EQ(Take(name), u"SONAVELLib");
    EXPECT_EQ(Take(doc), u"Sonavel ActiveX Control module");
    EXPECT_EQ(Take(helpFile), u"Sonavel.hlp");
    // The library pointer holds its own reference, so the type information it was reached through
    // can be released here while the library stays in use.
    info->Release();

    struct Type {
        const char16_t* name;
        TYPEKIND kind;
        GUID guid;
        const char16_t* help;
    };
    // The order is that of the library, since the loop uses one index for both this table and
    // GetTypeInfo.
    const Type types[] = {
        {u"_DSonavel", TKIND_DISPATCH, DIID__DSonavel, u"Dispatch interface for Sonavel Control"},
        {u"_DSonavelEvents", TKIND_DISPATCH, DIID__DSonavelEvents,
         u"Event interface for Sonavel Control"},
        {u"Sonavel", TKIND_COCLASS, CLSID_Sonavel, u"Sonavel Control"},
    };
    ASSERT_EQ(lib->GetTypeInfoCount(), 3u);
    for (UINT i = 0; i < 3; ++i) {
        ITypeInfo* type = nullptr;
        ASSERT_EQ(lib->GetTypeInfo(i, &type), S_OK);
        ASSERT_EQ(type->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
        EXPECT_EQ(Take(name), types[i].name);
        EXPECT_EQ(Take(doc), types[i].help);
        ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, types[i].kind) << Utf8(types[i].name);
        EXPECT_EQ(attr->guid, types[i].guid) << Utf8(types[i].name);
        // The event interface declares no methods and, unlike the dispatch interface checked
        // above, is not hidden.
        if (i == 1) {
            EXPECT_EQ(attr->cFuncs, 0);
            EXPECT_FALSE(attr->wTypeFlags & TYPEFLAG_FHIDDEN);
        }
        if (i == 2) {
            EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
            EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCONTROL);
            ASSERT_EQ(attr->cImplTypes, 2);
            // Both interfaces are marked as default, one for each direction: the first is the one
            // callers invoke, the second, marked as a source, is the one the control calls out
            // through.
            const std::pair<const char16_t*, INT> impls[] = {
                {u"_DSonavel", IMPLTYPEFLAG_FDEFAULT},
                {u"_DSonavelEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
            for (UINT k = 0; k < 2; ++k) {
                INT flags = 0;
                EXPECT_EQ(type->GetImplTypeFlags(k, &flags), S_OK);
                EXPECT_EQ(flags, impls[k].second);
                HREFTYPE ref = 0;
                ITypeInfo* implemented = nullptr;
                // An implemented interface is reached in two steps: the class gives a reference
                // handle, and the same type information then resolves that handle into the
                // interface's description.
                ASSERT_EQ(type->GetRefTypeOfImplType(k, &ref), S_OK);
                ASSERT_EQ(type->GetRefTypeInfo(ref, &implemented), S_OK);
                ASSERT_EQ(
                    implemented->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr),
                    S_OK);
                EXPECT_EQ(Take(name), impls[k].first);
                implemented->Release();
            }
        }
        // The attributes belong to the type information that handed them out, so they are returned
        // before it is released.
        type->ReleaseTypeAttr(attr);
        type->Release();
    }
    lib->Release();
}

TEST_F(DispatchInterface, TheControlNamesItsClassPageStatusAndInterfaces) {
    IOleObject* object = Query<IOleObject>(IID_IOleObject);
    ASSERT_NE(object, nullptr);
    DWORD status = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 0x20191u);
    CLSID clsid{};
    EXPECT_EQ(object->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Sonavel);
    LPOLESTR userType = nullptr;
    ASSERT_EQ(object->GetUserType(USERCLASSTYPE_FULL, &userType), S_OK);
    EXPECT_EQ(std::u16string(userType), u"Sonavel Control");
    // The callee allocates the text and the caller frees it with the COM task allocator. The page
    // list below follows the same rule: its array is freed, while the CAUUID holding it is a
    // local.
    CoTaskMemFree(userType);
    object->Release();

    ISpecifyPropertyPages* pages = Query<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    ASSERT_NE(pages, nullptr);
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    ASSERT_EQ(ids.cElems, 1u);
    EXPECT_EQ(ids.pElems[0], CLSID_SonavelPropPage);
    CoTaskMemFree(ids.pElems);
    pages->Release();

    IProvideClassInfo2* classInfo = Query<IProvideClassInfo2>(IID_IProvideClassInfo2);
    ASSERT_NE(classInfo, nullptr);
    GUID events{};
    EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    EXPECT_EQ(events, DIID__DSonavelEvents);
    classInfo->Release();

    // Asking for the control's own dispatch interface must give the very pointer the factory
    // returned, not a second dispatch object.
    IDispatch* primary = Query<IDispatch>(DIID__DSonavel);
    EXPECT_EQ(primary, control);
    // Gives back only the reference Query added, so control stays valid for the verb check below.
    if (primary)
        primary->Release();

    bool properties = false;
    for (const COleControl::VerbEntry& verb : Ctrl(control)->GetVerbs())
        properties = properties || verb.verb == OLEIVERB_PROPERTIES;
    EXPECT_TRUE(properties);
}

TEST_F(DispatchInterface, SavingExchangesTheVersionAndOnlyTheFrameworksOwnProperties) {
    IPersistPropertyBag* persist = Query<IPersistPropertyBag>(IID_IPersistPropertyBag);
    ASSERT_NE(persist, nullptr);
    // A persistent object is given its initial state by either InitNew or Load, so this comes
    // before the first Save.
    ASSERT_EQ(persist->InitNew(), S_OK);
    IPropertyBag* bag = nullptr;
    ASSERT_EQ(platform::CreateMemoryPropertyBag(&bag), S_OK);
    ASSERT_EQ(persist->Save(bag, TRUE, TRUE), S_OK);
    std::map<std::u16string, std::u16string> saved = platform::MemoryPropertyBagContents(bag);
    // The version is stored as decimal text: 65536 is 0x00010000, with major version 1 in the high
    // word and minor version 0 in the low word. The loading half of the test compares the same
    // value.
    EXPECT_EQ(saved[u"_Version"], u"65536");
    // Any key outside these four fails the test, so a property of the control's own that starts
    // being saved is noticed here. Only _Version is required to be present.
    for (const auto& entry : saved) {
        const std::u16string& key = entry.first;
        EXPECT_TRUE(key == u"_Version" || key == u"_ExtentX" || key == u"_ExtentY" ||
                    key == u"_StockProps")
            << platform::WideToUtf8(key);
    }
    // Loading it into a new control reads the version back.
    IDispatch* other = Create();
    ASSERT_NE(other, nullptr);
    IPersistPropertyBag* load = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&load)),
              S_OK);
    EXPECT_EQ(load->Load(bag, nullptr), S_OK);
    EXPECT_EQ(Ctrl(other)->GetVersionLoaded(), 0x00010000u);
    load->Release();
    bag->Release();
    persist->Release();
}

TEST_F(DispatchInterface, ThePaintingFillsTheWholeAreaWhiteAndNothingElse) {
    IViewObject2* view = Query<IViewObject2>(IID_IViewObject2);
    ASSERT_NE(view, nullptr);
    // The areas are the whole surface, an inner one of 20 by 16 pixels, the single pixel in the
    // last corner, and an empty one that must leave all the pixels black.
    const RECTL bounds[] = {{0, 0, 48, 32}, {5, 4, 25, 20}, {47, 31, 48, 32}, {10, 10, 10, 10}};
    for (const RECTL& b : bounds) {
        // Each area gets a new surface, because white left over from an earlier pass would count
        // as wrong pixels.
        HDC dc = platform::CreateSurfaceDC(48, 32);
        ASSERT_NE(dc, nullptr);
        ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &b, nullptr,
                             nullptr, 0),
                  S_OK);
        // The surface starts black; only the bounds may change, and all of them to white.
        int wrong = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 48; ++x) {
                // The right and bottom edges are outside the area: {47, 31, 48, 32} covers just
                // the pixel at 47, 31, and {10, 10, 10, 10} covers none.
                bool inside = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
                // Mismatches are counted and reported once per area, which keeps a bad painting
                // from producing up to 1536 separate failures.
                if (platform::SurfacePixel(dc, x, y) != (inside ? 0x00FFFFFFu : 0u))
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << b.left << "," << b.top << "," << b.right << "," << b.bottom;
        DeleteDC(dc);
    }
    view->Release();
}

// Stands in for the user interface while it is in scope. The constructor installs it and keeps the
// service it replaced, and the destructor puts that one back, so nested instances must end in
// reverse order, as locals do.
class RecordingDialogs final : public platform::IUiService {
public:
    RecordingDialogs() : m_previous(platform::SetUiService(this)) {}
    ~RecordingDialogs() override { platform::SetUiService(m_previous); }
    int ShowMessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
    // Keeps a copy of the request for later checks and answers at once, so a call that waits for
    // its dialog to close returns without a user.
    INT_PTR ShowDialog(const platform::DialogRequest& request) override {
        dialogs.push_back(request);
        return IDCANCEL; // closed with the close box
    }
    std::vector<platform::DialogRequest> dialogs;

private:
    platform::IUiService* m_previous;
};

TEST_F(DispatchInterface, AboutBoxShowsDialogOneWithoutAParentAndReturnsWhenItCloses) {
    // It has to be in place before the Invoke below, which would otherwise send its dialog to the
    // service installed before.
    RecordingDialogs ui;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(control->Invoke(DISPID_ABOUTBOX, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                              &none, nullptr, nullptr, nullptr),
              S_OK);
    // The count is checked fatally first, since the lines below read the first request.
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].resourceId, 1);
    EXPECT_EQ(ui.dialogs[0].owner, nullptr);
    EXPECT_EQ(ui.dialogs[0].title, "About Sonavel Control");
}

} // namespace
