// The module's life on load and unload: its static objects come up with the module's state,
// InitInstance runs once when loading ends, ExitInstance once before the statics go, and the
// module really leaves the process.
//
// The program defines COleControlModule::InitInstance and ExitInstance itself (it exports its
// symbols, see tests.cmake), so the module's calls to the framework's definitions reach these
// first; each notes what it sees and then runs the platform library's own definition.
#include "ModuleTestSupport.h"

#include "afx/OleControlModule.h"
#include "afx/OleObjectFactory.h"
#include "com/ClassObject.h"
#include "control/SonavelIds.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

namespace {

struct Observed {
    std::string hook;
    std::vector<std::string> factories; // the current module's, in list order
    bool isCurrentApp;                  // the application the current module state names

    bool operator==(const Observed& o) const {
        return hook == o.hook && factories == o.factories && isCurrentApp == o.isCurrentApp;
    }
};

std::ostream& operator<<(std::ostream& out, const Observed& o) {
    out << o.hook << " [";
    for (const std::string& f : o.factories)
        out << f << " ";
    return out << "] " << (o.isCurrentApp ? "current" : "not current");
}

// Kept for the life of the process: the module's ExitInstance may also run at exit.
std::vector<Observed>& Observations() {
    static auto* observations = new std::vector<Observed>;
    return *observations;
}

bool InSonavelModule(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return false;
    char path[PATH_MAX];
    return realpath(info.dli_fname, path) && testsupport::ModulePath() == path;
}

void Observe(const char* hook, CWinApp* app) {
    if (!InSonavelModule(app))
        return;
    Observed seen{hook, {}, AfxGetApp() == app};
    for (COleObjectFactory* f = AfxGetModuleState()->m_pFirstFactory; f; f = f->GetNextFactory())
        seen.factories.push_back(f->m_pRuntimeClass->m_lpszClassName);
    Observations().push_back(seen);
}

template <class Fn> Fn PlatformDefinition(const char* symbol) {
    void* address = dlsym(RTLD_NEXT, symbol);
    EXPECT_NE(address, nullptr) << symbol;
    return reinterpret_cast<Fn>(address);
}

} // namespace

BOOL COleControlModule::InitInstance() {
    Observe("InitInstance", this);
    static auto platform =
        PlatformDefinition<BOOL (*)(COleControlModule*)>("_ZN17COleControlModule12InitInstanceEv");
    return platform(this);
}

int COleControlModule::ExitInstance() {
    Observe("ExitInstance", this);
    static auto platform =
        PlatformDefinition<int (*)(COleControlModule*)>("_ZN17COleControlModule12ExitInstanceEv");
    return platform(this);
}

namespace {

using testsupport::ModuleIsLoaded;

class LifecycleTest : public testsupport::ModuleTest {};

TEST_F(LifecycleTest, LoadingAndUnloadingRunInitInstanceAndExitInstanceOnceEach) {
    const std::vector<std::string> factories{"CSonavelCtrl", "CSonavelPropPage"};
    const Observed init{"InitInstance", factories, true};
    const Observed exit{"ExitInstance", factories, true};
    ASSERT_FALSE(ModuleIsLoaded());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Observations().clear();
        HMODULE module = LoadLibraryA(SONAVEL_MODULE);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(Observations(), std::vector<Observed>{init});
        // Loading what is loaded initialises nothing again; freeing that load unloads nothing.
        HMODULE again = LoadLibraryA(SONAVEL_MODULE);
        EXPECT_EQ(again, module);
        EXPECT_TRUE(FreeLibrary(again));
        EXPECT_TRUE(ModuleIsLoaded());
        EXPECT_EQ(Observations(), std::vector<Observed>{init});

        EXPECT_TRUE(FreeLibrary(module));
        EXPECT_FALSE(ModuleIsLoaded());
        EXPECT_EQ(Observations(), (std::vector<Observed>{init, exit}));
    }
}

TEST_F(LifecycleTest, ALiveControlKeepsTheModuleAndItsApplicationUntilItIsReleased) {
    ASSERT_EQ(Register(), S_OK);
    ReleaseModule();
    ASSERT_FALSE(ModuleIsLoaded());
    Observations().clear();
    IUnknown* control = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Sonavel, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    EXPECT_TRUE(ModuleIsLoaded());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ModuleIsLoaded());
    EXPECT_EQ(Observations().size(), 1u);
    EXPECT_EQ(control->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleIsLoaded());
    ASSERT_EQ(Observations().size(), 2u);
    EXPECT_EQ(Observations()[1].hook, "ExitInstance");
}

} // namespace
