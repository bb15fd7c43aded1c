// main() of every test program: no test may reach the user's machine, so before any test runs
// the machine root and the registry's machine part are in private temporary folders and the
// devices are the file, null and none backends. Tests that need their own root use TempRootTest.
#include "support/TestRoot.h"

#include <cstdlib>

int main(int argc, char** argv) {
    std::string root = testsupport::MakeTempDir("main");
    setenv("SONAVEL_ROOT", root.c_str(), 1);
    std::string machine = testsupport::MakeTempDir("machine");
    setenv("SONAVEL_MACHINE_REGISTRY", (machine + "/registry").c_str(), 1);
    setenv("SONAVEL_WAVEIN", "none", 1);
    setenv("SONAVEL_WAVEOUT", "null", 1);
    setenv("SONAVEL_MIXER", "none", 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (!std::getenv("SONAVEL_KEEP_TEST_ROOTS")) {
        testsupport::RemoveTree(root);
        testsupport::RemoveTree(machine);
    }
    return result;
}
