// regsvr run as the user runs it: a child process on the test's machine root, registering and
// unregistering the real SONAVEL.OCX, with the line it reports and its exit code.
#include "com/ClassObject.h"
#include "com/ComInit.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "control/SonavelIds.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class RegsvrTest : public testsupport::TempRootTest {
protected:
    // Runs regsvr with the arguments; its output goes to files under the root.
    Outcome Run(std::vector<std::string> args) {
        args.insert(args.begin(), REGSVR_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string outPath = RootPath("regsvr.out"), errPath = RootPath("regsvr.err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        Outcome outcome;
        int spawned = posix_spawn(&pid, REGSVR_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        outcome.out = testsupport::ReadFileBytes(outPath);
        outcome.err = testsupport::ReadFileBytes(errPath);
        return outcome;
    }

    static bool ControlRegistered() {
        HKEY key = nullptr;
        std::string path = "CLSID\\" + platform::GuidToString(CLSID_Sonavel);
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
};

TEST_F(RegsvrTest, RegistersTheModuleSoThatAPageHostCreatesTheControlByClsid) {
    Outcome registered = Run({SONAVEL_MODULE});
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
    EXPECT_EQ(registered.out,
              std::string("DllRegisterServer in ") + SONAVEL_MODULE + " succeeded.\n");
    EXPECT_EQ(registered.err, "");
    ASSERT_TRUE(ControlRegistered());

    // A host in another process finds it through the registry.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IDispatch* control = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Sonavel, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    if (control) {
        EXPECT_EQ(control->Release(), 0u);
    }
    CoFreeUnusedLibraries();
    CoUninitialize();

    Outcome unregistered = Run({"/u", SONAVEL_MODULE});
    EXPECT_EQ(unregistered.exitCode, 0) << unregistered.err;
    EXPECT_EQ(unregistered.out,
              std::string("DllUnregisterServer in ") + SONAVEL_MODULE + " succeeded.\n");
    EXPECT_FALSE(ControlRegistered());
}

TEST_F(RegsvrTest, ABareModuleNameIsFoundNextToTheProgram) {
    Outcome outcome = Run({"SONAVEL.OCX"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "DllRegisterServer in SONAVEL.OCX succeeded.\n");
    // The registry names the module by its full path.
    char value[4096];
    LONG size = sizeof value;
    std::string key = "CLSID\\" + platform::GuidToString(CLSID_Sonavel) + "\\InprocServer32";
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), value, &size), ERROR_SUCCESS);
    char expected[PATH_MAX];
    ASSERT_NE(realpath(SONAVEL_MODULE, expected), nullptr);
    EXPECT_STREQ(value, expected);
}

TEST_F(RegsvrTest, SilentRunsReportNothingAndKeepTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        bool registeredAfter;
    };
    const Case cases[] = {
        {{"/s", SONAVEL_MODULE}, 0, true},
        {{"-S", "-U", SONAVEL_MODULE}, 0, false},
        {{"/s", "/u", SONAVEL_MODULE}, 5, false}, // nothing left to unregister
        {{"/s", RootPath("missing.ocx")}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
        Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(ControlRegistered(), c.registeredAfter);
    }
}

TEST_F(RegsvrTest, FailuresAreReportedInOneLineWithTheirExitCodes) {
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("notamodule.ocx"), "text"));
    const std::string missing = RootPath("missing.ocx");
    const std::string text = RootPath("notamodule.ocx");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string line;
    };
    const Case cases[] = {
        {{missing},
         3,
         "LoadLibrary(\"" + missing + "\") failed - The specified module could not be found."},
        {{text},
         3,
         "LoadLibrary(\"" + text + "\") failed - The specified module could not be found."},
        {{PLATFORM_LIBRARY},
         4,
         std::string(PLATFORM_LIBRARY) + " was loaded, but the DllRegisterServer entry point was "
                                         "not found. This file can not be registered."},
        {{"/u", PLATFORM_LIBRARY},
         4,
         std::string(PLATFORM_LIBRARY) + " was loaded, but the DllUnregisterServer entry point "
                                         "was not found. This file can not be unregistered."},
        {{"/u", SONAVEL_MODULE},
         5,
         std::string("DllUnregisterServer in ") + SONAVEL_MODULE +
             " failed. Return code was: 0x80040200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.line + "\n");
    }
}

TEST_F(RegsvrTest, ARegistryThatCannotBeWrittenFailsRegistrationWithTheTypeLibraryCode) {
    // A folder where the registry file belongs.
    ASSERT_EQ(mkdir(platform::RegistryFilePath().c_str(), 0755), 0);
    Outcome outcome = Run({SONAVEL_MODULE});
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_NE(outcome.err.find(std::string("DllRegisterServer in ") + SONAVEL_MODULE +
                               " failed. Return code was: 0x80040200\n"),
              std::string::npos)
        << outcome.err;
}

// An administrator registers the control for every user: the machine part gets it, the user's
// own registry is never made, and every user's lookups find it without a step of their own.
TEST_F(RegsvrTest, MachineRegistrationServesEveryUserAndOnlyTheMachineUnregistersIt) {
    const std::string machineFile = RootPath("var/registry");
    ASSERT_EQ(mkdir(RootPath("var").c_str(), 0755), 0);
    const char* previous = std::getenv("SONAVEL_MACHINE_REGISTRY");
    const std::string restore = previous ? previous : "";
    setenv("SONAVEL_MACHINE_REGISTRY", machineFile.c_str(), 1);
    const std::string adminRoot = RootPath("admin");
    setenv("SONAVEL_ROOT", adminRoot.c_str(), 1);

    Outcome registered = Run({"/machine", SONAVEL_MODULE});
    EXPECT_EQ(registered.exitCode, 0) << registered.err;
    struct stat info;
    EXPECT_NE(stat(adminRoot.c_str(), &info), 0) << "the administrator's own root was made";
    EXPECT_NE(testsupport::ReadFileBytes(machineFile).find("InprocServer32"), std::string::npos);

    // A user with a root of their own: found, and not theirs to unregister.
    setenv("SONAVEL_ROOT", Root().c_str(), 1);
    EXPECT_TRUE(ControlRegistered());
    EXPECT_EQ(Run({"/s", "/u", SONAVEL_MODULE}).exitCode, 5);
    EXPECT_TRUE(ControlRegistered());

    Outcome unregistered = Run({"-MACHINE", "/u", SONAVEL_MODULE});
    EXPECT_EQ(unregistered.exitCode, 0) << unregistered.err;
    EXPECT_FALSE(ControlRegistered());
    EXPECT_EQ(testsupport::ReadFileBytes(machineFile).find(platform::GuidToString(CLSID_Sonavel)),
              std::string::npos);
    EXPECT_NE(stat(adminRoot.c_str(), &info), 0);
    setenv("SONAVEL_MACHINE_REGISTRY", restore.c_str(), 1);
}

TEST_F(RegsvrTest, BadArgumentsShowTheUsage) {
    const std::vector<std::string> cases[] = {
        {}, {"/x", SONAVEL_MODULE}, {SONAVEL_MODULE, SONAVEL_MODULE}, {"/u"}};
    for (const std::vector<std::string>& args : cases) {
        Outcome outcome = Run(args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("Usage: regsvr [/u] [/s] [/machine] MODULE"), std::string::npos)
            << outcome.err;
    }
    EXPECT_NE(Run({"/x", SONAVEL_MODULE}).err.find("Unrecognized flag: /x"), std::string::npos);
    EXPECT_FALSE(ControlRegistered());
}

} // namespace
