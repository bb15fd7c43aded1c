// The registry's merged view: the machine part (written for every user) beneath the user's own.
#include "com/Registry.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char kKey[] = "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32";

std::string Section(const std::string& values) {
    return std::string("[HKEY_CLASSES_ROOT\\") + kKey + "]\n" + values;
}

// Each test on a root of its own, with its own machine part beside it.
class MachineRegistry : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        const char* previous = std::getenv("SONAVEL_MACHINE_REGISTRY");
        if (previous)
            m_previous = previous;
        m_machineFile = RootPath("machine-registry");
        setenv("SONAVEL_MACHINE_REGISTRY", m_machineFile.c_str(), 1);
    }
    void TearDown() override {
        setenv("SONAVEL_MACHINE_REGISTRY", m_previous.c_str(), 1);
        TempRootTest::TearDown();
    }

    void WriteParts(const char* machine, const char* user) {
        if (machine) {
            ASSERT_TRUE(testsupport::WriteFileBytes(m_machineFile, machine));
        }
        if (user) {
            ASSERT_TRUE(testsupport::WriteFileBytes(platform::RegistryFilePath(), user));
        }
    }

    // The value of kKey, "<error N>" when it cannot be read.
    std::string Query(const char* name) {
        HKEY key = nullptr;
        LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, kKey, 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS)
            return "<error " + std::to_string(status) + ">";
        char data[256] = {};
        DWORD size = sizeof data;
        status =
            RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return "<error " + std::to_string(status) + ">";
        return data;
    }

    std::string m_machineFile;
    std::string m_previous;
};

struct ViewCase {
    const char* what;
    const char* machine; // null: no machine part
    const char* user;    // null: no user file
    const char* name;
    std::string expected;
    bool reported = false; // a line on stderr says the machine part is left out
};

TEST_F(MachineRegistry, TheViewIsTheMachinePartWithTheUsersOwnLaidOver) {
    const std::string machine = Section("@=\"/usr/lib/sonavel/SONAVEL.OCX\"\n"
                                        "\"ThreadingModel\"=\"Apartment\"\n");
    const std::string user = Section("@=\"/home/me/build/SONAVEL.OCX\"\n");
    const std::string other = "[HKEY_CLASSES_ROOT\\Other]\n@=\"x\"\n";
    const ViewCase cases[] = {
        {"only in the machine part", machine.c_str(), nullptr, "", "/usr/lib/sonavel/SONAVEL.OCX"},
        {"only in the user's part", other.c_str(), user.c_str(), "", "/home/me/build/SONAVEL.OCX"},
        {"in both: the user's wins", machine.c_str(), user.c_str(), "",
         "/home/me/build/SONAVEL.OCX"},
        {"in both: a value only the machine's has shows", machine.c_str(), user.c_str(),
         "ThreadingModel", "Apartment"},
        {"no machine part", nullptr, user.c_str(), "", "/home/me/build/SONAVEL.OCX"},
        {"no part at all", nullptr, nullptr, "", "<error 2>"},
        {"a damaged machine part is left out", "[HKEY_CLASSES_ROOT\\CLSID\nbroken\n", user.c_str(),
         "", "/home/me/build/SONAVEL.OCX", true},
        {"a damaged machine part alone", "garbage\n", nullptr, "", "<error 2>", true},
        {"a machine part that is a folder", "", user.c_str(), "", "/home/me/build/SONAVEL.OCX"},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = m_machineFile;
        testsupport::RemoveTree(file);
        testsupport::RemoveTree(platform::RegistryFilePath());
        if (c.machine && !*c.machine) {
            ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
        }
        WriteParts(c.machine && *c.machine ? c.machine : nullptr, c.user);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Query(c.name), c.expected);
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("machine's registrations are left out") != std::string::npos,
                  c.reported)
            << errors;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Query(c.name), c.expected);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
            << "a damaged part is reported once";
    }
}

TEST_F(MachineRegistry, ChangesGoToTheUsersPartAndNeverToTheMachines) {
    const std::string machine = Section("@=\"/usr/lib/sonavel/SONAVEL.OCX\"\n"
                                        "\"ThreadingModel\"=\"Apartment\"\n");
    WriteParts(machine.c_str(), nullptr);

    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(RegDeleteValueA(key, "ThreadingModel"), ERROR_ACCESS_DENIED)
        << "the machine's value is not the user's to delete";
    const char mine[] = "/home/me/SONAVEL.OCX";
    ASSERT_EQ(
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(mine), sizeof mine),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Query(""), mine);
    EXPECT_EQ(testsupport::ReadFileBytes(m_machineFile), machine);
    EXPECT_NE(testsupport::ReadFileBytes(platform::RegistryFilePath()).find(mine),
              std::string::npos);

    // Deleting the user's own copy shows the machine's again; what only the machine holds stays.
    EXPECT_EQ(platform::RegDeleteTree(HKEY_CLASSES_ROOT, kKey), ERROR_SUCCESS);
    EXPECT_EQ(Query(""), "/usr/lib/sonavel/SONAVEL.OCX");
    EXPECT_EQ(platform::RegDeleteTree(HKEY_CLASSES_ROOT, kKey), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kKey), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(platform::RegDeleteTree(key, nullptr), ERROR_ACCESS_DENIED)
        << "emptying a key whose values are the machine's";
    RegCloseKey(key);
    EXPECT_EQ(Query("ThreadingModel"), "Apartment");
    EXPECT_EQ(testsupport::ReadFileBytes(m_machineFile), machine);
}

TEST_F(MachineRegistry, SubkeysOfBothPartsAreEnumeratedOnceInOrder) {
    WriteParts("[HKEY_CLASSES_ROOT\\CLSID\\{B}]\n[HKEY_CLASSES_ROOT\\CLSID\\{A}]\n",
               "[HKEY_CLASSES_ROOT\\CLSID\\{C}]\n[HKEY_CLASSES_ROOT\\CLSID\\{a}]\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::string> names;
    char name[64];
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    RegCloseKey(key);
    EXPECT_EQ(names, (std::vector<std::string>{"{A}", "{B}", "{C}"}));
}

TEST_F(MachineRegistry, AChangeOfTheMachinePartIsSeenByTheNextRead) {
    WriteParts(Section("@=\"/usr/lib/sonavel/old/SONAVEL.OCX\"\n").c_str(), nullptr);
    EXPECT_EQ(Query(""), "/usr/lib/sonavel/old/SONAVEL.OCX");
    WriteParts(Section("@=\"/usr/lib/sonavel/SONAVEL.OCX\"\n").c_str(), nullptr);
    EXPECT_EQ(Query(""), "/usr/lib/sonavel/SONAVEL.OCX");
    testsupport::RemoveTree(m_machineFile);
    EXPECT_EQ(Query(""), "<error 2>");
}

} // namespace
