// Every test runs on a machine of its own: a fresh SONAVEL_ROOT under the system's temporary
// folder, and devices that never reach the user's sound card or mixer.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Makes a new empty directory under $TMPDIR (or /tmp) and returns its path.
std::string MakeTempDir(const std::string& tag);

// Removes a directory tree (best effort).
void RemoveTree(const std::string& path);

// Writes a file with the given bytes; returns false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// A fixture giving each test its own SONAVEL_ROOT (set in the environment for the test's life).
class TempRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The Linux path of the test's machine root and of a path inside it.
    const std::string& Root() const { return m_root; }
    std::string RootPath(const std::string& relative) const { return m_root + "/" + relative; }

private:
    std::string m_root;
    std::string m_previous;
    bool m_hadPrevious = false;
};

} // namespace testsupport
