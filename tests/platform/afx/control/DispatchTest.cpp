// The control's IDispatch over its dispatch map: names, DISPIDs, argument order and
// conversion, refusals, results and exceptions.
#include "ControlTestSupport.h"

#include "win32/CodePage.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Arg;
using testsupport::ControlTest;

// Map members are numbered from 1, while AboutBox keeps its stock DISPID. A name must match in
// full: "Echoes" is unknown although "Echo" exists.
TEST_F(ControlTest, NamesAreFoundWithoutRegardToCaseAndNumberedInMapOrder) {
    struct Case {
        const char16_t* name;
        HRESULT result;
        DISPID id;
    };
    const Case cases[] = {
        {u"Echo", S_OK, 1},
        {u"echo", S_OK, 1},
        {u"THREE", S_OK, 2},
        {u"Twice", S_OK, 3},
        {u"openmissing", S_OK, 4},
        {u"history", S_OK, 5},
        {u"AboutBox", S_OK, DISPID_ABOUTBOX},
        {u"Echoes", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    for (const Case& c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        // No case expects this value, so a failed lookup that leaves id unwritten is caught as
        // well.
        DISPID id = 12345;
        EXPECT_EQ(Dispatch()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id),
                  c.result)
            << platform::WideToUtf8(c.name);
        EXPECT_EQ(id, c.id) << platform::WideToUtf8(c.name);
    }
}

TEST_F(ControlTest, ParameterNamesAreUnknownButTheMemberIsStillNamed) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Three"), const_cast<LPOLESTR>(u"first")};
    DISPID ids[2] = {0, 0};
    // One unknown name fails the whole call, yet both slots are filled: 2 for Three and
    // DISPID_UNKNOWN for its parameter.
    EXPECT_EQ(Dispatch()->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    DISPID id;
    // The interface argument is reserved and must be IID_NULL, even for a name that exists.
    EXPECT_EQ(Dispatch()->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(ControlTest, ArgumentsArriveLastFirstAndReachTheMemberInDeclaredOrder) {
    // rgvarg[0] is the last argument.
    HRESULT hr = Call(u"Three", {Arg(u"first"), Arg(short(7)), Arg(u"third")});
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(Log().calls.size(), 1u);
    EXPECT_EQ(Log().calls[0], "Three:first|7|third");
}

TEST_F(ControlTest, StringArgumentsReachTheMemberInTheAnsiCodePage) {
    // U+4E2D U+6587 ("Chinese") is D6 D0 CE C4 in GBK.
    ASSERT_EQ(Call(u"Echo", {Arg(u"\u4E2D\u6587")}), S_OK);
    ASSERT_EQ(Call(u"Echo", {Arg(u"a\u00E9")}), S_OK);
    ASSERT_EQ(Log().calls.size(), 2u);
    EXPECT_EQ(Log().calls[0], "Echo:\xD6\xD0\xCE\xC4");
    // The second character is one UTF-16 unit but two bytes in GBK, so two units arrive as three
    // bytes.
    EXPECT_EQ(Log().calls[1], "Echo:a\xA8\xA6"); // GBK has e-acute
}

TEST_F(ControlTest, ArgumentsAreConvertedToTheDeclaredTypes) {
    VARIANT result;
    VariantInit(&result);
    // A number given as text, and text given as a number.
    ASSERT_EQ(Call(u"Twice", {Arg(u"21")}, &result), S_OK);
    // The text "21" becomes the I2 21 before the member runs, and the doubled value comes back as
    // an I2 too.
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 42);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 12;
    ASSERT_EQ(Call(u"Echo", {number}), S_OK);
    // The Twice call above has logged an entry of its own, so only the last one belongs to Echo.
    EXPECT_EQ(Log().calls.back(), "Echo:12");
    // A reference is read through.
    short referenced = 5;
    VARIANT byref;
    VariantInit(&byref);
    // The variant holds just the address of the local, so clearing it afterwards frees nothing;
    // the 5 is fetched through the pointer and doubled to 10.
    byref.vt = VT_I2 | VT_BYREF;
    byref.piVal = &referenced;
    ASSERT_EQ(Call(u"Twice", {byref}, &result), S_OK);
    EXPECT_EQ(result.iVal, 10);
}

TEST_F(ControlTest, ArgumentsThatCannotBeConvertedAreRefusedAndTheMemberDoesNotRun) {
    VARIANT big;
    VariantInit(&big);
    big.vt = VT_I4;
    big.lVal = 40000;
    struct Case {
        const char* what;
        const char16_t* name;
        std::vector<VARIANT> args; // in declared order
        HRESULT result;
        UINT argErr; // index in rgvarg
    };
    // The largest I2 is 32767, so 40000 overflows. argErr counts from the last argument: for
    // Three, declared positions 0, 1 and 2 sit at rgvarg 2, 1 and 0, which puts the middle one at
    // 1.
    const Case cases[] = {
        {"40000 for an I2", u"Twice", {big}, DISP_E_OVERFLOW, 0},
        {"text for an I2", u"Twice", {Arg(u"twelve")}, DISP_E_TYPEMISMATCH, 0},
        {"second of three", u"Three", {Arg(u"a"), big, Arg(u"c")}, DISP_E_OVERFLOW, 1},
        {"omitted argument", u"Twice", {testsupport::Missing()}, DISP_E_PARAMNOTOPTIONAL, 0},
    };
    for (const Case& c : cases) {
        // Not a valid index in these cases, so an argErr that is never written fails the check.
        UINT argErr = 99;
        // Copying a VARIANT copies the BSTR pointer, not the text, and Call clears what it is
        // given. The args of a case can therefore be used for one call only.
        EXPECT_EQ(Call(c.name, c.args, nullptr, nullptr, &argErr), c.result) << c.what;
        EXPECT_EQ(argErr, c.argErr) << c.what;
    }
    EXPECT_TRUE(Log().calls.empty());
}

TEST_F(ControlTest, CallsThatDoNotFitTheMemberAreRefused) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // DISPID 1 is Echo, which needs one argument; 77 is in no map entry; AboutBox exists as a
    // method but not as a property to put.
    EXPECT_EQ(Invoke(1, DISPATCH_METHOD, &none), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(77, DISPATCH_METHOD, &none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Invoke(DISPID_ABOUTBOX, DISPATCH_PROPERTYPUT, &none), DISP_E_MEMBERNOTFOUND);
    VARIANT arg = Arg(u"x");
    DISPID named = 0;
    // The count of arguments is right here, so the refusal comes from the named argument alone.
    DISPPARAMS withName{&arg, &named, 1, 1};
    EXPECT_EQ(Invoke(1, DISPATCH_METHOD, &withName), DISP_E_NONAMEDARGS);
    // Invoke, unlike Call, leaves the arguments to the test, which must free the string itself.
    VariantClear(&arg);
    EXPECT_EQ(
        Dispatch()->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);
    EXPECT_TRUE(Log().calls.empty());
    // The stock AboutBox is an ordinary method.
    EXPECT_EQ(Invoke(DISPID_ABOUTBOX, DISPATCH_METHOD, &none), S_OK);
    EXPECT_EQ(Log().aboutBoxes, 1);
}

TEST_F(ControlTest, AFileExceptionInAMemberReachesTheCallerAsADispatchException) {
    EXCEPINFO info;
    // With a nonzero fill, the checks for zero and null below prove that the call wrote those
    // fields, and did not just leave them as they were.
    std::memset(&info, 0xCC, sizeof(info));
    std::string missing = RootPath("nowhere.txt");
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(u"OpenMissing", {Arg(platform::Utf8ToWide(missing).c_str())}, &result, &info),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_NE(info.bstrDescription, nullptr);
    EXPECT_GT(SysStringLen(info.bstrDescription), 0u);
    EXPECT_EQ(info.wCode, 0);
    EXPECT_EQ(info.pfnDeferredFillIn, nullptr);
    EXPECT_EQ(result.vt, VT_EMPTY);
    // The strings in an EXCEPINFO belong to the caller. SysFreeString accepts null, so fields
    // without text need no test.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    ASSERT_EQ(Log().calls.size(), 1u); // the member ran up to the exception
    // Without an EXCEPINFO the call still fails the same way.
    EXPECT_EQ(Call(u"OpenMissing", {Arg(u"C:/nowhere.txt")}), DISP_E_EXCEPTION);
}

TEST_F(ControlTest, TypeInformationComesFromTheRegisteredLibraryThroughTheCache) {
    // Must come before GetTypeInfo, which finds the library through its registry entries.
    RegisterTestTypeLib();
    UINT count = 0;
    ASSERT_EQ(Dispatch()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(Dispatch()->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    ASSERT_EQ(Dispatch()->GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, DIID_DTestCtrl);
    info->ReleaseTypeAttr(attr);
    ITypeInfo* again = nullptr;
    ASSERT_EQ(Dispatch()->GetTypeInfo(0, 0, &again), S_OK);
    // The first reference is still held, so equal pointers mean the same object and not a new one
    // at a reused address.
    EXPECT_EQ(again, info); // served from the module's cache
    again->Release();
    info->Release();
}

} // namespace
