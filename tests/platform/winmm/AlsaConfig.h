// An ALSA configuration of the test's own, so the real ALSA paths run without a sound card and
// never reach the machine's devices: ALSA_CONFIG_PATH names a file that defines only what the
// test puts in it.
#pragma once

#include "WinmmTestSupport.h"

#include <memory>
#include <string>

namespace winmmtest {

class AlsaConfig {
public:
    // Writes `text` as the whole ALSA configuration in `folder` and points ALSA at it.
    AlsaConfig(const std::string& folder, const std::string& text)
        : m_path(folder + "/asound.conf") {
        testsupport::WriteFileBytes(m_path, text);
        m_env = std::make_unique<ScopedEnv>("ALSA_CONFIG_PATH", m_path);
    }

    // A capture PCM named `name` that reads the raw bytes of `infile` (through ALSA's file
    // plugin over a null device, so nothing paces it).
    static std::string FilePcm(const std::string& name, const std::string& infile) {
        return "pcm." + name +
               " {\n  type file\n  slave.pcm \"sonavel_null\"\n  file \"/dev/null\"\n"
               "  infile \"" +
               infile +
               "\"\n  format \"raw\"\n}\n"
               "pcm.sonavel_null { type null }\n";
    }

private:
    std::string m_path;
    std::unique_ptr<ScopedEnv> m_env;
};

} // namespace winmmtest
