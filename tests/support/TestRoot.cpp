#include "support/TestRoot.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <unistd.h>

namespace testsupport {

std::string MakeTempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sonavel-" + tag + "-XXXXXX";
    std::string buffer = pattern;
    if (!mkdtemp(buffer.data()))
        return std::string();
    return buffer;
}

void RemoveTree(const std::string& path) {
    if (path.empty())
        return;
    nftw(
        path.c_str(),
        [](const char* file, const struct stat*, int, struct FTW*) { return std::remove(file); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void TempRootTest::SetUp() {
    const char* previous = std::getenv("SONAVEL_ROOT");
    m_hadPrevious = previous != nullptr;
    if (previous)
        m_previous = previous;
    m_root = MakeTempDir("root");
    ASSERT_FALSE(m_root.empty());
    setenv("SONAVEL_ROOT", m_root.c_str(), 1);
}

void TempRootTest::TearDown() {
    if (m_hadPrevious)
        setenv("SONAVEL_ROOT", m_previous.c_str(), 1);
    else
        unsetenv("SONAVEL_ROOT");
    if (!std::getenv("SONAVEL_KEEP_TEST_ROOTS"))
        RemoveTree(m_root);
}

} // namespace testsupport
