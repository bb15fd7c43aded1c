/*
 * Checks when a trace call writes to standard error, whether its arguments are evaluated, and what
 * a written line looks like. Each test puts a value into SONAVEL_DEBUG through UseSetting, which
 * also reloads the trace state, then traces inside CaptureStderr and examines the returned bytes.
 * The environment and file descriptor 2 belong to the whole process, so the fixture puts both
 * back.
 */
#include "win32/Trace.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Sets SONAVEL_DEBUG (null: unset) and catches what is written on standard error meanwhile;
// the setting and standard error are put back afterwards.
class TraceTest : public testsupport::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        const char* previous = std::getenv("SONAVEL_DEBUG");
        // An unset variable and one set to an empty string both leave m_setting empty, so this
        // flag tells TearDown which state to restore.
        m_hadSetting = previous != nullptr;
        if (previous)
            m_setting = previous;
    }
    void TearDown() override {
        if (m_hadSetting)
            setenv("SONAVEL_DEBUG", m_setting.c_str(), 1);
        else
            unsetenv("SONAVEL_DEBUG");
        // Has to follow the restored environment, or the reload would read the test's value again.
        platform::trace::Reload();
        TempRootTest::TearDown();
    }

    void UseSetting(const char* value) {
        if (value)
            setenv("SONAVEL_DEBUG", value, 1);
        else
            unsetenv("SONAVEL_DEBUG");
        platform::trace::Reload();
    }

    // Runs `body` with standard error going to a file and returns what it wrote.
    template <class F> std::string CaptureStderr(F body) {
        const std::string path = RootPath("stderr.txt");
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(file, 0);
        // dup2 closes whatever descriptor 2 referred to, so without this duplicate there would be
        // no way back to the real standard error.
        int saved = dup(STDERR_FILENO);
        dup2(file, STDERR_FILENO);
        // Descriptor 2 keeps the file open by itself from here on.
        close(file);
        body();
        dup2(saved, STDERR_FILENO);
        close(saved);
        return testsupport::ReadFileBytes(path);
    }

private:
    bool m_hadSetting = false;
    std::string m_setting;
};

// Whether `line` reads "[trace HH:MM:SS.mmm subsystem] text".
bool IsTraceLine(const std::string& line, const std::string& subsystem, const std::string& text) {
    // A zero stands for any digit and every other character must match exactly. In "[trace
    // 12:34:56.789 mixer] hi" the shape covers the first 20 characters and the rest must equal
    // "mixer] hi".
    const std::string shape = "[trace 00:00:00.000 ";
    if (line.size() < shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == '0' ? !digit : line[i] != shape[i])
            return false;
    }
    return line.substr(shape.size()) == subsystem + "] " + text;
}

// Used as a trace argument through Counted, so it stays 0 if the macro skips its arguments.
int g_evaluations = 0;
int Counted() {
    return ++g_evaluations;
}

TEST_F(TraceTest, OffPrintsNothingAndEvaluatesNoArgument) {
    // Settings made only of separators name no subsystem and count as off, like an unset variable.
    for (const char* setting : {static_cast<const char*>(nullptr), "", ",", " ; "}) {
        SCOPED_TRACE(setting ? setting : "(unset)");
        UseSetting(setting);
        g_evaluations = 0;
        std::string written =
            CaptureStderr([] { SONAVEL_TRACE("registry", "loaded %d keys", Counted()); });
        EXPECT_EQ(written, "");
        EXPECT_EQ(g_evaluations, 0);
        EXPECT_FALSE(platform::trace::AnyEnabled());
    }
}

TEST_F(TraceTest, ASubsystemIsTracedWhenTheSettingNamesItOrAll) {
    struct Case {
        const char* setting;
        const char* subsystem;
        bool traced;
    };
    // Names match whole and without regard to case, so neither "wave" nor "waveins" turns on
    // "wavein". Comma, semicolon and space all separate names.
    const Case cases[] = {
        {"wavein,graph", "graph", true},   {"wavein,graph", "wavein", true},
        {"wavein,graph", "mixer", false},  {"all", "registry", true},
        {"ALL", "page", true},             {"Registry", "registry", true},
        {"wavein;mmio", "mmio", true},     {"wavein mmio", "mmio", true},
        {"wave", "wavein", false},         {"waveins", "wavein", false},
        {"com,page", "com", true},         {"page", "com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " / " + c.subsystem);
        UseSetting(c.setting);
        g_evaluations = 0;
        std::string written =
            CaptureStderr([&] { SONAVEL_TRACE(c.subsystem, "event %d", Counted()); });
        EXPECT_EQ(platform::trace::Enabled(c.subsystem), c.traced);
        EXPECT_EQ(!written.empty(), c.traced) << written;
        // Expecting exactly 1 also catches a macro that expands its argument twice.
        EXPECT_EQ(g_evaluations, c.traced ? 1 : 0);
    }
}

TEST_F(TraceTest, ALineIsTimestampedNamesItsSubsystemAndEndsTheLine) {
    UseSetting("registry");
    std::string written = CaptureStderr([] {
        SONAVEL_TRACE("registry", "loaded %s: %d keys", "/tmp/registry", 3);
        // Long enough to be cut. The checks below accept whatever length is left.
        SONAVEL_TRACE("registry", "%s", std::string(4000, 'x').c_str());
    });
    size_t end = written.find('\n');
    ASSERT_NE(end, std::string::npos) << written;
    EXPECT_TRUE(IsTraceLine(written.substr(0, end), "registry", "loaded /tmp/registry: 3 keys"))
        << written;
    std::string second = written.substr(end + 1);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back(), '\n') << "a cut line still ends the line";
    second.pop_back();
    EXPECT_EQ(second.find('\n'), std::string::npos);
    const std::string prefix = "[trace 00:00:00.000 registry] ";
    ASSERT_GT(second.size(), prefix.size());
    EXPECT_TRUE(IsTraceLine(second, "registry", second.substr(prefix.size()))) << second;
    // The shape check above compared this text with itself, so only this line proves that it
    // consists of x characters.
    EXPECT_EQ(second.substr(prefix.size()).find_first_not_of('x'), std::string::npos);
}

} // namespace
