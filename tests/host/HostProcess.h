// Runs the built sonavel-host as a child process, as a user runs it, and collects what it
// printed and how it ended.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hosttest {

struct HostResult {
    bool exited = false; // ended by exit (else by a signal, or killed for taking too long)
    int exitCode = -1;
    int signal = 0;
    std::string out; // standard output
    std::string err; // standard error
};

// Runs the host with `args` in the current environment (the test's SONAVEL_ROOT and devices),
// its output captured in files under `dir`. whileRunning (if given) is called once the child
// runs, with its pid and the path of its standard output file. A child still running after
// 60 s is killed and reported as not exited.
HostResult RunHost(const std::vector<std::string>& args, const std::string& dir,
                   const std::function<void(pid_t, const std::string&)>& whileRunning = nullptr);

// Waits (polling, at most 30 s) until the file holds `text`; false if it never does.
bool WaitForFileText(const std::string& path, const std::string& text);

} // namespace hosttest
