// The test's own ALSA capture plugin (alsaplugin/PipePlugin.c) as the default microphone.
#pragma once

#include "AlsaConfig.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winmmtest {

// The default capture PCM is the test's pipe plugin (alsaplugin/PipePlugin.c) over two pipes
// of this process: what the test says is the microphone's sound, and until it says something
// the capture waits in poll, as on a real card.
class PipeMicrophone {
public:
    // The plugin's path, built by tests/platform/winmm/tests.cmake; `options` go into the PCM's
    // definition ("error 16": the open fails with -EBUSY).
    PipeMicrophone(const std::string& folder, const std::string& plugin,
                   const std::string& options = "") {
        // (ioctl rather than fcntl.h, whose lock names clash with the platform's.)
        for (int* ends : {m_sound, m_control}) {
            EXPECT_EQ(0, pipe(ends));
            int on = 1;
            ioctl(ends[0], FIONBIO, &on);
            ioctl(ends[0], FIOCLEX);
            ioctl(ends[1], FIOCLEX);
        }
        // A configuration file of its own each time: libasound reads one again only when it
        // looks changed.
        static int made = 0;
        std::string own = folder + "/alsa-pipe-" + std::to_string(++made);
        EXPECT_EQ(0, mkdir(own.c_str(), 0755));
        m_config = std::make_unique<AlsaConfig>(
            own, "pcm_type.sonavel_pipe { lib \"" + plugin +
                     "\" }\npcm.!default { type sonavel_pipe fd " + std::to_string(m_sound[0]) +
                     " control " + std::to_string(m_control[0]) + " " + options + " }\n");
    }
    ~PipeMicrophone() {
        for (int fd : {m_sound[0], m_sound[1], m_control[0], m_control[1]})
            ::close(fd);
    }
    void Say(const std::string& bytes) {
        EXPECT_EQ((ssize_t)bytes.size(), ::write(m_sound[1], bytes.data(), bytes.size()));
    }
    // 'X' an overrun; 'S' a suspend, then 'R' resumes running, 'P' prepared, neither not at
    // all; 'U' the microphone unplugged.
    void Command(const std::string& commands) {
        EXPECT_EQ((ssize_t)commands.size(),
                  ::write(m_control[1], commands.data(), commands.size()));
    }
    // Whether the device has taken everything said so far.
    bool Heard() const {
        int left = -1;
        return ioctl(m_sound[0], FIONREAD, &left) == 0 && left == 0;
    }

private:
    int m_sound[2] = {-1, -1};
    int m_control[2] = {-1, -1};
    std::unique_ptr<AlsaConfig> m_config;
};

} // namespace winmmtest
