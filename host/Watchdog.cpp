#include "Watchdog.h"

#include "win32/Window.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace host {

namespace {

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void Say(const char* text) {
    std::fprintf(stderr, "[Host] %s\n", text);
    std::fflush(stderr);
}

} // namespace

void Watchdog::BlockSignals() {
    sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Watchdog::~Watchdog() {
    Stop();
}

bool Watchdog::Start(HWND window, double timeoutSeconds) {
    sigset_t set = WatchedSignals();
    m_signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    if (m_signalFd < 0 || pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "[Host] cannot watch for signals: %s\n", std::strerror(errno));
        Stop();
        return false;
    }
    m_thread = std::thread(&Watchdog::Run, this, window, timeoutSeconds);
    return true;
}

void Watchdog::Stop() {
    if (m_thread.joinable()) {
        char stop = 0;
        ssize_t written = write(m_stopPipe[1], &stop, 1);
        (void)written;
        m_thread.join();
    }
    for (int* fd : {&m_signalFd, &m_stopPipe[0], &m_stopPipe[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void Watchdog::Run(HWND window, double timeoutSeconds) {
    typedef std::chrono::steady_clock Clock;
    const bool limited = timeoutSeconds > 0;
    Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(limited ? timeoutSeconds : 0));
    bool unloading = false;
    int exitCode = 0;
    for (;;) {
        int wait = -1;
        if (limited || unloading) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        int ready = poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (ready == 0) {
            if (unloading) {
                Say("the page did not unload in time; ending now");
                _exit(exitCode);
            }
            char text[96];
            std::snprintf(text, sizeof(text), "time-out after %g s: unloading the page",
                          timeoutSeconds);
            Say(text);
            exitCode = kTimeoutExitCode;
        } else {
            signalfd_siginfo info;
            if (read(m_signalFd, &info, sizeof(info)) != static_cast<ssize_t>(sizeof(info)))
                continue;
            int code = 128 + static_cast<int>(info.ssi_signo);
            if (unloading) {
                Say("second signal: ending now");
                _exit(code);
            }
            Say(info.ssi_signo == SIGINT ? "SIGINT: unloading the page"
                                         : "SIGTERM: unloading the page");
            exitCode = code;
        }
        unloading = true;
        PostMessageA(window, kUnloadMessage, static_cast<WPARAM>(exitCode), 0);
        deadline = Clock::now() + std::chrono::milliseconds(kGraceMilliseconds);
    }
}

} // namespace host
