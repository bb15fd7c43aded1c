// The module's class objects: the control and its page created through the registry and
// through DllGetClassObject and the module's count of live objects and locks. Its unloading once
// the last control is gone is in LifecycleTest, with the application's hooks.
#include "ModuleTestSupport.h"

#include "com/ClassObject.h"
#include "com/Dispatch.h"
#include "com/Variant.h"
#include "control/SonavelIds.h"
#include "hosting/OleCtl.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ModuleIsLoaded;

// Adds direct access to the exported class-object entry point, bypassing the registry.
class ClassObjectTest : public testsupport::ModuleTest {
protected:
    // The caller releases the returned factory; it is null if the export refused the class.
    IClassFactory* Factory(REFCLSID clsid) {
        auto get = Export<LPFNGETCLASSOBJECT>("DllGetClassObject");
        IClassFactory* factory = nullptr;
        EXPECT_EQ(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        return factory;
    }
};

// The call's result is ignored: a name that is not found leaves or sets DISPID_UNKNOWN, which
// matches no id in the tests' table. The const_cast only satisfies the parameter type.
DISPID IdOf(IDispatch* dispatch, const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

TEST_F(ClassObjectTest, TheControlCreatedByProgIdAfterRegistrationAnswersScript) {
    // Registration comes first, because both the ProgID lookup and CoCreateInstance go through the
    // registry.
    ASSERT_EQ(Register(), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"SONAVEL.SonavelCtrl.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Sonavel);
    IDispatch* control = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    ASSERT_NE(control, nullptr);

    struct Method {
        const char16_t* name;
        DISPID id;
    };
    // Names and numbers are a fixed contract: callers may bind to the number alone, as the Invoke
    // of 11 (GetRecordValve) below does.
    const Method methods[] = {
        {u"CompelWaveIn", 1},
        {u"PlayTempFile", 2},
        {u"PlayWaveFile", 3},
        {u"PlayWaveFileEx", 4},
        {u"RecordToTempFile", 5},
        {u"PlayPauseResum", 6},
        {u"PlayStop", 7},
        {u"RenameTempFile", 8},
        {u"StopRecordDoNothing", 9},
        {u"SetRecordValve", 10},
        {u"GetRecordValve", 11},
        {u"PlayStopDoNothing", 12},
        {u"FullBrowser", 13},
        {u"GetPlayErrorCode", 14},
        {u"PlayTempFileEx", 15},
        {u"AboutBox", DISPID_ABOUTBOX},
    };
    for (const Method& m : methods)
        EXPECT_EQ(IdOf(control, m.name), m.id);

    // A fresh machine: the stored sensitivity is the default, 3.
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(control->Invoke(11, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                              nullptr, nullptr),
              S_OK);
    // The type is checked first, since iVal is the valid member only for VT_I2.
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 3);
    // Zero shows that the lookups and the call left no extra reference on the control.
    EXPECT_EQ(control->Release(), 0u);
}

TEST_F(ClassObjectTest, TheModuleCannotUnloadWhileAnObjectLivesOrALockIsHeld) {
    for (const CLSID& clsid : {CLSID_Sonavel, CLSID_SonavelPropPage}) {
        SCOPED_TRACE(platform::GuidToString(clsid));
        IClassFactory* factory = Factory(clsid);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(CanUnloadNow(), S_OK); // a factory handed out does not count
        IUnknown* object = nullptr;
        // From here the object and the lock overlap, so each is seen to block unloading alone:
        // first the object without a lock, then the lock after the object has gone. Only when both
        // are gone is the answer S_OK again.
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  S_OK);
        EXPECT_EQ(CanUnloadNow(), S_FALSE);
        EXPECT_EQ(factory->LockServer(TRUE), S_OK);
        // Must be the last reference, or the next check would not isolate the lock.
        EXPECT_EQ(object->Release(), 0u);
        EXPECT_EQ(CanUnloadNow(), S_FALSE);
        EXPECT_EQ(factory->LockServer(FALSE), S_OK);
        EXPECT_EQ(CanUnloadNow(), S_OK);
        factory->Release();
    }
}

TEST_F(ClassObjectTest, OnlyTheModulesTwoClassesAreServed) {
    auto get = Export<LPFNGETCLASSOBJECT>("DllGetClassObject");
    // Starts non-null so that the checks below prove a refused request clears the output.
    void* out = reinterpret_cast<void*>(1);
    // A valid GUID of the module, but a type library's and not a class's.
    EXPECT_EQ(get(LIBID_SONAVELLib, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    // The class is known here but its factory has no IDispatch, so the error differs from the one
    // for an unknown class.
    EXPECT_EQ(get(CLSID_Sonavel, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Each class gets its own factory; the page's makes pages.
    IClassFactory* control = Factory(CLSID_Sonavel);
    IClassFactory* page = Factory(CLSID_SonavelPropPage);
    ASSERT_TRUE(control && page);
    // Both factories are alive at once, so equal addresses could not come from reused memory.
    EXPECT_NE(static_cast<void*>(control), static_cast<void*>(page));
    IPropertyPage* propertyPage = nullptr;
    EXPECT_EQ(
        page->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&propertyPage)),
        S_OK);
    ASSERT_NE(propertyPage, nullptr);
    // The page held just this one reference, so it is destroyed before its factory is released.
    EXPECT_EQ(propertyPage->Release(), 0u);
    control->Release();
    page->Release();
}

} // namespace
