/*
 * Follows COM activation from the registry or the built-in table, through loading the server
 * module, to unloading it. Register writes the keys that CoCreateInstance, CoGetClassObject and
 * the ProgID functions then look up, and ServerLoaded shows whether the module is still in the
 * process. Loaded modules and built-in classes are state of the whole process, so each test
 * releases its objects and the fixture then frees unused servers. A server leaves only when it has
 * no objects or locks and CoFreeUnusedLibraries is called.
 */
#include "com/ClassObject.h"
#include "com/Registry.h"
#include "com/TaskMem.h"
#include "platform/com/modules/TestServer.h"
#include "win32/Module.h"
#include "win32/Path.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

SONAVEL_DEFINE_GUID(CLSID_Builtin, 0x5A1D0003, 0x7E57, 0x4C0D, 0x9E, 0x11, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x03);
SONAVEL_DEFINE_GUID(CLSID_Nowhere, 0x5A1D0004, 0x7E57, 0x4C0D, 0x9E, 0x11, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x04);
SONAVEL_DEFINE_GUID(clsidNoExport, 0x5A1D0005, 0x7E57, 0x4C0D, 0x9E, 0x11, 0, 0, 0, 0, 0, 5);
SONAVEL_DEFINE_GUID(clsidKeyOnly, 0x5A1D0006, 0x7E57, 0x4C0D, 0x9E, 0x11, 0, 0, 0, 0, 0, 6);
SONAVEL_DEFINE_GUID(clsidUnknown, 0x5A1D0007, 0x7E57, 0x4C0D, 0x9E, 0x11, 0, 0, 0, 0, 0, 7);

class ClassObject : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        platform::MachineRoot();
    }
    void TearDown() override {
        // Comes before the base class cleanup because a server may have been loaded from a file
        // under the temporary root. It also unloads a server whose last object a test has just
        // released.
        CoFreeUnusedLibraries();
        TempRootTest::TearDown();
    }

    // Writes the server path under CLSID\{...}\InprocServer32 and, when a ProgID is given, the
    // links in both directions. A failed ASSERT leaves only this helper, so the calling test goes
    // on.
    static void Register(REFCLSID clsid, const std::string& server, const char* progId = nullptr) {
        std::string key = "CLSID\\" + platform::GuidToString(clsid);
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str(), REG_SZ,
                               server.c_str(), 0),
                  ERROR_SUCCESS);
        if (progId) {
            ASSERT_EQ(
                RegSetValueA(HKEY_CLASSES_ROOT, (key + "\\ProgID").c_str(), REG_SZ, progId, 0),
                ERROR_SUCCESS);
            ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, (std::string(progId) + "\\CLSID").c_str(),
                                   REG_SZ, platform::GuidToString(clsid).c_str(), 0),
                      ERROR_SUCCESS);
        }
    }

    // Looks for the bare file name, so it finds the module whichever path it was loaded from.
    // GetModuleHandleA adds no reference, so asking does not keep the server loaded.
    static bool ServerLoaded() { return GetModuleHandleA("TestServer.dll") != nullptr; }

    // Returns one reference that the caller releases. ASSERT cannot be used in a function that
    // returns a value, so callers have to check for null after a failure.
    ITestAdder* CreateAdder() {
        ITestAdder* adder = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                                   reinterpret_cast<void**>(&adder)),
                  S_OK);
        return adder;
    }
};

TEST_F(ClassObject, ServerIsLoadedOnceAndUnloadedWhenUnused) {
    // Registered under its drive path on the emulated machine.
    ASSERT_EQ(mkdir(RootPath("drive_c/Sonavel").c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("drive_c/Sonavel/TestServer.dll"),
                                            testsupport::ReadFileBytes(TEST_SERVER_MODULE)));
    Register(CLSID_TestAdder, "C:\\Sonavel\\TestServer.dll");
    ASSERT_FALSE(ServerLoaded());

    ITestAdder* first = CreateAdder();
    ITestAdder* second = CreateAdder();
    ASSERT_TRUE(first && second);
    LONG sum = 0;
    EXPECT_EQ(first->Add(40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    // Two adders make two users; a factory still held would raise the number.
    EXPECT_EQ(second->ModuleUsers(), 2) << "the factory was released after each creation";

    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded()) << "objects are alive";
    first->Release();
    second->Release();
    EXPECT_TRUE(ServerLoaded()) << "kept until asked to free unused libraries";
    // One call has to be enough although two objects were created: a reference to the module taken
    // per creation would leave it loaded.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded()) << "held once, freed once";

    // Creating again after the unload shows that no stale module handle or entry point was kept.
    ITestAdder* again = CreateAdder();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Add(1, 1, &sum), S_OK);
    again->Release();
}

TEST_F(ClassObject, LockedFactoryKeepsTheServerLoaded) {
    Register(CLSID_TestAdder, TEST_SERVER_MODULE);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // With the factory released and no object created, the lock alone is left to hold the server.
    factory->Release();
    CoFreeUnusedLibraries();
    ASSERT_TRUE(ServerLoaded());

    ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ITestAdder* adder = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestAdder, reinterpret_cast<void**>(&adder)),
              S_OK);
    adder->Release();
    // Undoes the lock that was taken through the earlier pointer, so the lock has to count for the
    // server and not for one reference.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
}

TEST_F(ClassObject, FailuresSayWhatWentWrong) {
    Register(CLSID_TestAdder, TEST_SERVER_MODULE);
    Register(CLSID_TestUnserved, TEST_SERVER_MODULE);
    Register(CLSID_Nowhere, "C:\\Missing\\Nowhere.dll");
    // This module can be loaded but has no class object export, which sets it apart from the
    // missing file above.
    Register(clsidNoExport, TEST_RESOURCE_MODULE);
    // Gives the class key a default value but no InprocServer32 below it.
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT,
                           ("CLSID\\" + platform::GuidToString(clsidKeyOnly)).c_str(), REG_SZ,
                           "A class with no server", 0),
              ERROR_SUCCESS);

    // Each row differs from a working creation in one respect, so the code it expects can be put
    // down to that cause.
    struct Case {
        const char* what;
        GUID clsid;
        bool aggregate;
        DWORD context;
        GUID iid;
        HRESULT expected;
    } cases[] = {
        {"unknown class", clsidUnknown, false, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"no server key", clsidKeyOnly, false, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"not served by its module", CLSID_TestUnserved, false, CLSCTX_ALL, IID_IUnknown,
         CLASS_E_CLASSNOTAVAILABLE},
        {"module missing", CLSID_Nowhere, false, CLSCTX_ALL, IID_IUnknown, CO_E_DLLNOTFOUND},
        {"module without the export", clsidNoExport, false, CLSCTX_ALL, IID_IUnknown,
         CO_E_ERRORINDLL},
        {"out of process only", CLSID_TestAdder, false, CLSCTX_LOCAL_SERVER, IID_IUnknown,
         REGDB_E_CLASSNOTREG},
        {"aggregation refused", CLSID_TestAdder, true, CLSCTX_ALL, IID_IUnknown,
         CLASS_E_NOAGGREGATION},
        {"interface not offered", CLSID_TestAdder, false, CLSCTX_ALL, IID_IClassFactory,
         E_NOINTERFACE},
    };
    IUnknown* outer = reinterpret_cast<IUnknown*>(this); // never called: the factory refuses
    for (const Case& c : cases) {
        // Starts as a non-null value, so the check for null below proves that the failing call
        // cleared it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(
            CoCreateInstance(c.clsid, c.aggregate ? outer : nullptr, c.context, c.iid, &object),
            c.expected)
            << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    // With no place for the result there is nothing to clear, and the call has to say so rather
    // than write through null.
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
              E_POINTER);
    EXPECT_EQ(GetModuleHandleA("TestResources.dll"), nullptr) << "not kept after the failure";

    // A damaged registry is an error of its own.
    ASSERT_TRUE(testsupport::WriteFileBytes(platform::RegistryFilePath(), "garbage\n"));
    // Keeps whatever is printed about the damaged file out of the test output; the text itself is
    // not checked.
    testing::internal::CaptureStderr();
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_READREGDB);
    testing::internal::GetCapturedStderr();
}

// E_FAIL differs from CO_E_DLLNOTFOUND, which the missing module in the registry would give, so
// the result shows which path was taken.
HRESULT CreateFirstBuiltin(IUnknown*, REFIID, void**) {
    return E_FAIL;
}
// Relies on CLSID_TestAdder being registered by the test, since the inner creation goes through
// the registry.
HRESULT CreateBuiltin(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Any real object will do: the built-in class hands out an adder from the test server.
    return CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

TEST_F(ClassObject, BuiltinClassesComeBeforeTheRegistry) {
    Register(CLSID_TestAdder, TEST_SERVER_MODULE);
    // The same class is also registered with a module that does not exist, so a lookup that tried
    // the registry first would fail.
    Register(CLSID_Builtin, "C:\\Missing\\Nowhere.dll");
    platform::RegisterBuiltinClass(CLSID_Builtin, CreateFirstBuiltin);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Builtin, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              E_FAIL);
    platform::RegisterBuiltinClass(CLSID_Builtin, CreateBuiltin); // the later one wins

    ITestAdder* adder = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Builtin, nullptr, CLSCTX_ALL, IID_ITestAdder,
                               reinterpret_cast<void**>(&adder)),
              S_OK);
    LONG sum = 0;
    EXPECT_EQ(adder->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    adder->Release();

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_Builtin, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // The fixture stands in as the outer object only because CreateBuiltin refuses before using
    // it.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(this), IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    factory->Release();
    // The class object is a factory and not an instance, so the adder's interface must be refused
    // here although instances offer it.
    EXPECT_EQ(
        CoGetClassObject(CLSID_Builtin, CLSCTX_INPROC_SERVER, nullptr, IID_ITestAdder, &object),
        E_NOINTERFACE);
}

TEST_F(ClassObject, ProgIdsMapBothWays) {
    Register(CLSID_TestAdder, TEST_SERVER_MODULE, "Sonavel.TestAdder.1");
    // ProgIDs and braced class ids match in either case, and a braced id needs no ProgID. The name
    // without its version suffix was not registered, so it fails like malformed or empty text.
    struct Case {
        const char16_t* progId;
        HRESULT expected;
    } cases[] = {
        {u"Sonavel.TestAdder.1", S_OK},
        {u"SONAVEL.testadder.1", S_OK},
        {u"{5A1D0001-7E57-4C0D-9E11-000000000001}", S_OK},
        {u"{5a1d0001-7e57-4c0d-9e11-000000000001}", S_OK},
        {u"Sonavel.TestAdder", CO_E_CLASSSTRING},
        {u"{not a clsid}", CO_E_CLASSSTRING},
        {u"", CO_E_CLASSSTRING},
    };
    for (const Case& c : cases) {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.expected);
        // A failed lookup has to leave GUID_NULL, not a partly parsed id.
        EXPECT_EQ(clsid, c.expected == S_OK ? CLSID_TestAdder : GUID_NULL);
    }

    long before = platform::testing::TaskMemOutstanding();
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestAdder, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Sonavel.TestAdder.1");
    // The returned name is one task memory block, which the caller gives back with CoTaskMemFree.
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before + 1);
    CoTaskMemFree(progId);
    // progId still holds the address just freed, so the null check below shows that a failing call
    // resets it.
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Nowhere, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
    platform::testing::FailTaskMemAllocation(1);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_TestAdder, &progId), E_OUTOFMEMORY);
    // Turns the simulated failure off again, since the setting would otherwise carry over into
    // later tests.
    platform::testing::FailTaskMemAllocation(0);
}

TEST_F(ClassObject, CreatingAndFreeingFromManyThreadsIsSafe) {
    Register(CLSID_TestAdder, TEST_SERVER_MODULE);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Four threads make 50 rounds each, 200 in all. As each round ends by freeing unused
    // libraries, one thread may try to unload the server while another is creating an object from
    // it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                ITestAdder* adder = nullptr;
                if (CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                                     reinterpret_cast<void**>(&adder)) != S_OK) {
                    // Counted instead of asserted, so a thread goes on with its remaining rounds
                    // and keeps up the pressure on the others.
                    ++failures;
                    continue;
                }
                LONG sum = 0;
                // The sum depends on thread and round, for example 3 + 49 = 52, so a result mixed
                // up between threads would be noticed.
                if (adder->Add(t, i, &sum) != S_OK || sum != t + i)
                    ++failures;
                adder->Release();
                CoFreeUnusedLibraries();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Runs after the joins, when no adder is left. If the server stayed loaded now, a reference
    // would have been lost in one of the races.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
}

} // namespace
