/*
 * Spawns the host with its output redirected to two files, lets the caller act on the running
 * child, then polls for its end and turns the wait status into a HostResult. The callback runs on
 * the calling thread before the 60 s limit starts, and can use WaitForFileText with the path it
 * gets to learn when the host has printed something.
 */
#include "HostProcess.h"

#include "support/TestRoot.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hosttest {

HostResult RunHost(const std::vector<std::string>& args, const std::string& dir,
                   const std::function<void(pid_t, const std::string&)>& whileRunning) {
    HostResult result;
    const std::string outPath = dir + "/host-stdout.txt";
    const std::string errPath = dir + "/host-stderr.txt";
    std::vector<std::string> argv = {SONAVEL_HOST_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // posix_spawn takes a null-terminated array of char*; these point into argv's strings, so argv
    // must not change until the spawn.
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited by a new program. Clearing the mask and restoring
    // the defaults lets SIGINT and SIGTERM act on the child even if the test process blocks or
    // ignores them.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int spawned =
        posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    if (whileRunning)
        whileRunning(pid, outPath);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so no zombie is left. exited, exitCode and
            // signal keep false, -1 and 0.
            waitpid(pid, &status, 0);
            result.out = testsupport::ReadFileBytes(outPath);
            result.err = testsupport::ReadFileBytes(errPath) + "\n(killed after 60 s)";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Exit code 3 gives true, 3 and 0; death by signal 15 gives false, -1 and 15.
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = testsupport::ReadFileBytes(outPath);
    result.err = testsupport::ReadFileBytes(errPath);
    return result;
}

bool WaitForFileText(const std::string& path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole file is read again each time, so text written in several pieces is still
        // found.
        if (testsupport::ReadFileBytes(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace hosttest
