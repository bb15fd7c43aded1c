/*
 * Checks loading, finding, naming and unloading modules through the Win32 calls, using a small
 * test module and copies of it. LoadLibraryA adds a reference that FreeLibrary must return, while
 * GetModuleHandleA and ModuleFromAddress only look. An exported variable, reached through Marker,
 * shows whether the module stayed loaded or was loaded afresh. Path tests map drive letters onto a
 * machine root made for the test.
 */
#include "win32/Errors.h"
#include "win32/Handle.h"
#include "win32/Module.h"
#include "win32/Path.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ModuleTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // Must follow the base set-up. The tests write straight into drive_c, so the folder has to
        // exist before they start.
        platform::MachineRoot(); // makes drive_c
    }
};

// Returns the address of a variable inside the module, not of a function. The pointer is valid
// only while the module stays loaded, so it is looked up again after a reload.
int* Marker(HMODULE module) {
    return reinterpret_cast<int*>(GetProcAddress(module, "ResourceModuleMarker"));
}

TEST_F(ModuleTest, ModuleMayAskForItselfWhileItLoads) {
    HMODULE module = LoadLibraryA(TEST_RESOURCE_MODULE);
    ASSERT_NE(module, nullptr);
    auto nameAtLoad = reinterpret_cast<const char* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "ResourceModuleNameAtLoad")));
    ASSERT_NE(nameAtLoad, nullptr);
    // Copies the text while the module is still loaded, since the returned pointer may lead into
    // its memory.
    std::string name = nameAtLoad();
    EXPECT_NE(name.find("TestResources.dll"), std::string::npos) << name;
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleTest, LoadFindsExportsAndCountsReferences) {
    HMODULE first = LoadLibraryA(TEST_RESOURCE_MODULE);
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryA(TEST_RESOURCE_MODULE);
    // Loading the same file again gives the same handle and a second reference, so two FreeLibrary
    // calls are needed below.
    EXPECT_EQ(second, first);

    auto answer = reinterpret_cast<int (*)()>(
        reinterpret_cast<void*>(GetProcAddress(first, "ResourceModuleAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A small integer in place of the name asks for an export by ordinal, which is answered with
    // null.
    EXPECT_EQ(GetProcAddress(first, reinterpret_cast<LPCSTR>(1)), nullptr) << "no ordinals";

    *Marker(first) = 5;
    EXPECT_TRUE(FreeLibrary(second));
    // After the first release the handle is still found and the marker still holds 5, so the
    // module was not reloaded in between.
    EXPECT_EQ(GetModuleHandleA(TEST_RESOURCE_MODULE), first) << "one reference remains";
    EXPECT_EQ(*Marker(first), 5);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleA("TestResources.dll"), nullptr) << "unloaded with the last";
    EXPECT_FALSE(FreeLibrary(first)) << "no reference of ours is left";

    HMODULE again = LoadLibraryA(TEST_RESOURCE_MODULE);
    ASSERT_NE(again, nullptr);
    // The 5 written earlier is gone and the initial value 1 is back, which proves that the last
    // release really unloaded the module.
    EXPECT_EQ(*Marker(again), 1) << "a fresh copy after the unload";
    EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(ModuleTest, MissingOrBrokenModuleFailsWithModNotFound) {
    std::string notElf = RootPath("drive_c/broken.dll");
    // The file exists but is no loadable module, so it tests that a failed load gives the same
    // error as a missing file.
    ASSERT_TRUE(testsupport::WriteFileBytes(notElf, "MZ not really a module"));
    const char* names[] = {"C:\\no\\such\\module.dll", "C:/broken.dll", "NoSuchModule.dll",
                           "/nonexistent/x.so", "\\\\server\\share\\x.dll"};
    for (const char* name : names) {
        // Cleared on each pass, so an error left by the previous name cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    }
    for (const char* name : {"NoSuchModule.dll", "\\\\server\\share\\x.dll"}) {
        SetLastError(0);
        EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    }
}

TEST_F(ModuleTest, AnsiDrivePathsAreMappedOntoTheMachineRoot) {
    // The folder is named in Chinese: UTF-8 on disk, GBK at the call.
    const std::string folderUtf8 = "\xE6\xA8\xA1\xE5\x9D\x97";
    const std::string folderAnsi = "\xC4\xA3\xBF\xE9";
    // The folder is created under its UTF-8 name, while the load below passes the GBK bytes. It
    // succeeds only if the path is converted.
    ASSERT_EQ(mkdir(RootPath("drive_c/" + folderUtf8).c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(RootPath("drive_c/" + folderUtf8 + "/Copy.dll"),
                                            testsupport::ReadFileBytes(TEST_RESOURCE_MODULE)));
    HMODULE module = LoadLibraryA(("C:\\" + folderAnsi + "\\Copy.dll").c_str());
    ASSERT_NE(module, nullptr);
    // A lower-case drive, forward slashes and a ".." step must all resolve to the module already
    // loaded.
    EXPECT_EQ(GetModuleHandleA(("c:/" + folderAnsi + "/../" + folderAnsi + "/Copy.dll").c_str()),
              module);
    EXPECT_EQ(GetModuleHandleA("COPY.DLL"), module) << "file names compare without case";
    char name[PATH_MAX];
    ASSERT_GT(GetModuleFileNameA(module, name, sizeof name), 0u);
    // The last 13 bytes are 4 for the two GBK characters and 9 for "/Copy.dll". The name comes
    // back in the ANSI encoding, not in the UTF-8 used on disk.
    EXPECT_EQ(std::string(name).substr(std::string(name).size() - 13), folderAnsi + "/Copy.dll");

    // A bare name already loaded is that module again (a new reference).
    EXPECT_EQ(LoadLibraryA("copy.dll"), module);
    // Two releases match the two LoadLibraryA calls; the handle lookups in between added none.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleTest, FileNameIsTheFullPathAndTruncatesAsPublished) {
    HMODULE module = LoadLibraryA(TEST_RESOURCE_MODULE);
    ASSERT_NE(module, nullptr);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(TEST_RESOURCE_MODULE, resolved), nullptr);
    char name[PATH_MAX];
    DWORD length = GetModuleFileNameA(module, name, sizeof name);
    EXPECT_EQ(std::string(name), resolved);
    // When the name fits, the returned length leaves out the terminator.
    EXPECT_EQ(length, std::strlen(resolved));

    char small[8];
    SetLastError(0);
    // When it does not fit, the result is the buffer size, 8, and the buffer holds 7 characters
    // and a terminator. The last error tells this apart from success.
    EXPECT_EQ(GetModuleFileNameA(module, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), std::string(resolved).substr(0, 7));
    EXPECT_TRUE(FreeLibrary(module));

    char program[PATH_MAX];
    // readlink adds no terminator, so one byte is kept back for the one written below.
    ssize_t programLength = readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(programLength, 0);
    program[programLength] = '\0';
    ASSERT_GT(GetModuleFileNameA(nullptr, name, sizeof name), 0u);
    EXPECT_STREQ(name, program);
    // Null and the program's own handle must name the same file.
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), name, sizeof name),
              static_cast<DWORD>(programLength));
}

TEST_F(ModuleTest, ModuleFromAddressNamesTheOwnerWithoutAddingAReference) {
    HMODULE module = LoadLibraryA(TEST_RESOURCE_MODULE);
    ASSERT_NE(module, nullptr);
    // An address in the module's data and one in its code must both lead to the same handle.
    EXPECT_EQ(platform::ModuleFromAddress(Marker(module)), module);
    EXPECT_EQ(platform::ModuleFromAddress(
                  reinterpret_cast<const void*>(GetProcAddress(module, "ResourceModuleAnswer"))),
              module);
    // A static variable lies in the test program's own image; a stack or heap address would belong
    // to no module.
    static int local = 0;
    EXPECT_EQ(platform::ModuleFromAddress(&local), GetModuleHandleA(nullptr));
    // The platform library is a module of its own.
    HMODULE platformModule =
        platform::ModuleFromAddress(reinterpret_cast<const void*>(&LoadLibraryA));
    EXPECT_NE(platformModule, nullptr);
    EXPECT_NE(platformModule, GetModuleHandleA(nullptr));
    // One release matches the one load. Had ModuleFromAddress added a reference, the module would
    // still be found on the next line.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA("TestResources.dll"), nullptr) << "no hidden reference was taken";
}

} // namespace
