/*
 * Loads a module through its exported entry points and checks its COM class factories as a client
 * would see them: creation, locking, aggregation, registration and unloading. Tests get a factory
 * from DllGetClassObject, make objects with it and ask DllCanUnloadNow whether anything still
 * holds the module. Text and counts exported by the module show what happened inside it. The
 * unload answer and the widget count depend on every reference taken earlier in a test, so the
 * order of the Release calls is part of what is checked.
 */
#include "TestModuleFixture.h"
#include "afx/CmdTarget.h"
#include "afx/ModuleState.h"
#include "afx/OleObjectFactory.h"
#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "com/Registry.h"
#include "com/TypeLib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FactoryTest : public TestModuleFixture {
protected:
    // gtest builds a new fixture object for each test, so the two entry points are looked up again
    // every time.
    void SetUp() override {
        TestModuleFixture::SetUp();
        m_getClassObject = Export<LPFNGETCLASSOBJECT>("DllGetClassObject");
        m_canUnloadNow = Export<LPFNCANUNLOADNOW>("DllCanUnloadNow");
    }
    // The caller owns the returned reference and must release it. A failed lookup is recorded but
    // does not end the test, so a caller needs its own null check before using the pointer.
    IClassFactory* Factory(REFCLSID clsid) {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(m_getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }
    // Reads a value under HKEY_CLASSES_ROOT, the key's default value when name is null. A missing
    // key and a missing value come back as marker texts, so one string comparison can expect data,
    // an empty key or no key at all. Data longer than the 512 byte buffer fails the query and also
    // reads as "<no value>".
    std::string ClassesValue(const std::string& key, const char* name = nullptr) {
        HKEY hkey = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS)
            return "<no key>";
        char data[512];
        DWORD size = sizeof data;
        DWORD type = 0;
        LONG result =
            RegQueryValueExA(hkey, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        // Closed before the result is looked at, so that both returns below leave no key open.
        RegCloseKey(hkey);
        if (result != ERROR_SUCCESS)
            return "<no value>";
        return std::string(data);
    }

    LPFNGETCLASSOBJECT m_getClassObject = nullptr;
    LPFNCANUNLOADNOW m_canUnloadNow = nullptr;
};

TEST_F(FactoryTest, StaticsAreConstructedBeforeInitInstanceAndFactoriesKeepTheirOrder) {
    auto events = Export<TestModuleTextFn>("TestModuleEvents");
    auto order = Export<TestModuleTextFn>("TestModuleFactoryOrder");
    // The whole text is compared, so an additional or reordered event fails the test as well.
    EXPECT_EQ(std::string(events()), "app;init:3;");
    EXPECT_EQ(std::string(order()), "CTestWidget;CTestFragile;CTestWidgetPage;");
    // The application without a name of its own takes the module's.
    EXPECT_EQ(std::string(Export<TestModuleTextFn>("TestModuleAppName")()), "FrameworkTest");
    // The module's state is its own: the program's has neither application nor factories.
    EXPECT_EQ(AfxGetAppModuleState()->m_pFirstFactory, nullptr);
}

TEST_F(FactoryTest, ExitInstanceRunsAtUnloadBeforeStaticsAreDestroyed) {
    // Static because the observer is a plain function pointer: the lambda may not capture, yet has
    // to reach the list. For the same reason it is cleared below, or a repeated run in one process
    // would still see the old events.
    static std::vector<std::string> seen;
    seen.clear();
    // The events of interest happen inside FreeLibrary, after which the module's own event text
    // can no longer be asked for. The observer copies them into the program's memory as they
    // occur.
    Export<TestModuleSetObserverFn>("TestModuleSetObserver")(
        [](const char* event) { seen.push_back(event); });
    ASSERT_TRUE(FreeLibrary(m_module));
    // The handle is used up by the successful FreeLibrary and must not be used or freed again.
    m_module = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"exit:3", "static:3"}));
}

TEST_F(FactoryTest, LocksAndLiveObjectsKeepTheModuleLoaded) {
    IClassFactory* factory = Factory(CLSID_TestWidget);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(m_canUnloadNow(), S_OK); // holding the class object alone does not count
    // Two locks show that they are counted and not just switched on: the count goes 2, 1, 0, and
    // only the last unlock lets the module go.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(m_canUnloadNow(), S_OK);

    ITestWidget* widget = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, reinterpret_cast<void**>(&widget)),
              S_OK);
    ITestWidget* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_NE(widget, second);
    EXPECT_EQ(Export<TestModuleCountFn>("TestModuleLiveWidgets")(), 2);
    // The second call must report 3 + 4 = 7, so the sum carries over from one call to the next.
    LONG total = 0;
    EXPECT_EQ(widget->Spin(3, &total), S_OK);
    EXPECT_EQ(widget->Spin(4, &total), S_OK);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);

    // COM identity: IUnknown from any interface is the same pointer.
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b);
    // Starts as a non-null value, so that the null check after the failed query proves the call
    // cleared it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(widget->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Each successful query added a reference, even though both pointers are equal. Without both
    // releases the widget would outlive the releases below and the live count would not reach 0.
    a->Release();
    b->Release();

    widget->Release();
    // One of the two widgets is left, which is enough to keep the module. After the second release
    // it may go, although the factory is still held.
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    second->Release();
    EXPECT_EQ(Export<TestModuleCountFn>("TestModuleLiveWidgets")(), 0);
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    factory->Release();
}

// Creation fails at two different steps, in the object's constructor and in the allocation before
// it. Either way the caller gets an error code and a null pointer, and no object stays behind to
// block unloading.
TEST_F(FactoryTest, AConstructorThatThrowsFailsTheCreationCleanly) {
    IClassFactory* factory = Factory(CLSID_TestFragile);
    ASSERT_NE(factory, nullptr);
    void* object = reinterpret_cast<void*>(1);
    // The file exception from the constructor becomes the HRESULT of its system error; the
    // exception and the object's memory are freed (ASan reports a leak otherwise).
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_canUnloadNow(), S_OK);

    // Exhausted memory where the framework allocates the object.
    IClassFactory* widgets = Factory(CLSID_TestWidget);
    platform::testing::FailNoThrowAllocation(1);
    EXPECT_EQ(widgets->CreateInstance(nullptr, IID_IUnknown, &object), E_OUTOFMEMORY);
    // Switched off directly after the one call under test, so that later allocations are not
    // affected.
    platform::testing::FailNoThrowAllocation(0);
    // The pointer was already null after the first failure; the second must not have put anything
    // in it.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    widgets->Release();
    factory->Release();
}

// Covers a null output pointer, an interface the widget lacks, an outer object combined with the
// wrong interface, and an unknown class.
TEST_F(FactoryTest, CreationArgumentsAreChecked) {
    IClassFactory* factory = Factory(CLSID_TestWidget);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, nullptr), E_POINTER);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Export<TestModuleCountFn>("TestModuleLiveWidgets")(), 0); // released at once
    // A minimal outer object on the stack. Its counts are constants because the call is refused
    // and nothing has to track its lifetime.
    struct Outer : IUnknown {
        STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
        STDMETHOD_(ULONG, AddRef)() override { return 2; }
        STDMETHOD_(ULONG, Release)() override { return 1; }
    } outer;
    // COM lets an aggregated object be created only through IID_IUnknown, since the outer object
    // needs the inner one's own unknown. Asking for ITestWidget with an outer object is therefore
    // refused.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_ITestWidget, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    factory->Release();

    void* unknownClass = reinterpret_cast<void*>(1);
    // An interface id serves as a class id that no factory in the module answers to.
    EXPECT_EQ(m_getClassObject(IID_ITestWidget, IID_IClassFactory, &unknownClass),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(unknownClass, nullptr);
}

// An outer object that aggregates a widget: the widget's interfaces delegate to it.
class Outer : public IUnknown {
public:
    // Answers IUnknown itself, so that the aggregate has one identity, and passes other requests
    // to the inner object. Those need inner to be set, which happens when CreateInstance returns.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Only counts and never deletes, because the object lives on the test's stack.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // The widget's own unknown, which does not delegate. It holds the reference that keeps the
    // widget alive and has to be released by the test.
    IUnknown* inner = nullptr;
    ULONG refs = 1;
};

TEST_F(FactoryTest, AggregatedObjectsDelegateToTheirOuterObject) {
    IClassFactory* factory = Factory(CLSID_TestWidget);
    ASSERT_NE(factory, nullptr);
    Outer outer;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    ITestWidget* widget = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_ITestWidget, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(outer.refs, 2u); // the widget's AddRef went to the outer object
    IUnknown* identity = nullptr;
    // Asking the widget for IUnknown leads back to the outer object and raises its count from 2 to
    // 3. The two releases below bring it back to 1, the reference the outer object started with.
    ASSERT_EQ(widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    widget->Release();
    EXPECT_EQ(outer.refs, 1u);
    // The delegated releases did not touch the widget's own count, so it is still alive.
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    outer.inner->Release(); // the inner unknown's own count: the widget goes
    EXPECT_EQ(Export<TestModuleCountFn>("TestModuleLiveWidgets")(), 0);
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    factory->Release();
}

TEST_F(FactoryTest, RegistrationWritesTheControlAndPageKeys) {
    auto registerServer = Export<HRESULT (*)()>("DllRegisterServer");
    auto unregisterServer = Export<HRESULT (*)()>("DllUnregisterServer");
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_EQ(registerServer(), S_OK); // twice is fine
    char path[1024];
    ASSERT_GT(GetModuleFileNameA(m_module, path, sizeof path), 0u);
    std::string clsid = "CLSID\\" + platform::GuidToString(CLSID_TestWidget);
    struct Case {
        // A null name stands for the key's default value. Expecting "<no value>" means the key
        // exists without a default value, while "<no key>" means it must not have been written.
        std::string key;
        const char* name;
        std::string value;
    } cases[] = {
        {clsid, nullptr, "Framework Test Control"},
        {clsid + "\\ProgID", nullptr, TEST_WIDGET_PROGID},
        {clsid + "\\InprocServer32", nullptr, path},
        {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {clsid + "\\Control", nullptr, "<no value>"},
        {clsid + "\\ToolboxBitmap32", nullptr, std::string(path) + ", 1"},
        {clsid + "\\MiscStatus", nullptr, "0"},
        {clsid + "\\MiscStatus\\1", nullptr, "131473"},
        {clsid + "\\TypeLib", nullptr, platform::GuidToString(LIBID_FrameworkTest)},
        {clsid + "\\Version", nullptr, "1.0"},
        {clsid + "\\Insertable", nullptr, "<no key>"},
        {TEST_WIDGET_PROGID, nullptr, "Framework Test Control"},
        {TEST_WIDGET_PROGID "\\CLSID", nullptr, platform::GuidToString(CLSID_TestWidget)},
        {"CLSID\\" + platform::GuidToString(CLSID_TestWidgetPage), nullptr,
         "Framework Test Property Page"},
        {"CLSID\\" + platform::GuidToString(CLSID_TestWidgetPage) + "\\InprocServer32",
         "ThreadingModel", "Apartment"},
        {"CLSID\\" + platform::GuidToString(CLSID_TestWidgetPage) + "\\ProgID", nullptr,
         "<no key>"},
        // The base factory registers a plain in-process server.
        {"CLSID\\" + platform::GuidToString(CLSID_TestFragile) + "\\ProgID", nullptr,
         TEST_FRAGILE_PROGID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassesValue(c.key, c.name), c.value) << c.key;
    // The text also holds the events from loading, hence the search. The sequence appears twice in
    // a row because registration ran twice, each time widget before page.
    std::string events = Export<TestModuleTextFn>("TestModuleEvents")();
    EXPECT_NE(events.find("register:widget;register:page;register:widget;register:page;"),
              std::string::npos)
        << events;

    // The type library is registered from the module's own TYPELIB resource.
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadRegTypeLib(LIBID_FrameworkTest, 1, 0, 0, &library), S_OK);
    library->Release();

    ASSERT_EQ(unregisterServer(), S_OK);
    // After unregistering, the keys themselves must be gone, so the value names no longer matter
    // and every row expects the same answer.
    for (const Case& c : cases)
        EXPECT_EQ(ClassesValue(c.key), "<no key>") << c.key;
    EXPECT_EQ(LoadRegTypeLib(LIBID_FrameworkTest, 1, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(FactoryTest, ARegisteredControlIsCreatedThroughTheRegistry) {
    ASSERT_EQ(Export<HRESULT (*)()>("DllRegisterServer")(), S_OK);
    // COM has to be initialized on this thread before CoCreateInstance, and the widget is released
    // before CoUninitialize ends that.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ITestWidget* widget = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget,
                               reinterpret_cast<void**>(&widget)),
              S_OK);
    LONG total = 0;
    EXPECT_EQ(widget->Spin(5, &total), S_OK);
    EXPECT_EQ(total, 5);
    widget->Release();
    CLSID fromProgId{};
    // Joining a plain literal to one with the u prefix makes the whole literal UTF-16, which the
    // function takes.
    EXPECT_EQ(CLSIDFromProgID(u"" TEST_WIDGET_PROGID, &fromProgId), S_OK);
    EXPECT_EQ(fromProgId, CLSID_TestWidget);
    CoUninitialize();
}

} // namespace
