// The registry's file is an ordinary file: a FIFO or a device in its place, or in the place of
// the new file a write renames over it, fails the call at once and is left as it was.
#include "com/Registry.h"

#include "support/FifosAndDevices.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

class RegistryFile : public testsupport::TempRootTest {};

TEST_F(RegistryFile, AFifoOrADeviceInItsPlaceFailsAtOnceAndStays) {
    const std::string file = platform::RegistryFilePath();
    struct Case {
        testsupport::SpecialKind kind;
        std::string path; // what is made in place of a file
    };
    const Case cases[] = {{testsupport::SpecialKind::Fifo, file},
                          {testsupport::SpecialKind::NullDevice, file},
                          {testsupport::SpecialKind::Fifo, file + ".new"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testsupport::NameOf(c.kind) << " at " << c.path);
        ::unlink(file.c_str());
        ::unlink((file + ".new").c_str());
        if (!testsupport::MakeSpecial(c.path, c.kind))
            continue; // device nodes need the right to make them
        const std::string before = testsupport::KindAt(c.path);
        testsupport::FifoRelease release(c.path);
        HKEY key = nullptr;
        const LONG created = RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{x}", 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr);
        EXPECT_EQ(created, ERROR_REGISTRY_IO_FAILED);
        if (created == ERROR_SUCCESS)
            RegCloseKey(key);
        if (c.path == file) {
            EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &key),
                      ERROR_REGISTRY_IO_FAILED);
        }
        EXPECT_FALSE(release.Released());
        EXPECT_EQ(testsupport::KindAt(c.path), before);
    }
}

} // namespace
