#include "win32/Process.h"

#include "win32/CallBoundary.h"
#include "win32/CodePage.h"
#include "win32/Errors.h"
#include "win32/Path.h"
#include "win32/ThreadSafety.h"
#include "win32/Trace.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// The exit code reported when the child's status was taken by someone else (SIGCHLD ignored,
// or a wait for any child elsewhere in the process).
constexpr DWORD kStatusLostExitCode = 1;
// A child ended by signal N reports 128 + N, as a shell does.
constexpr DWORD kSignalExitBase = 128;

class ProcessObject final : public KernelObject {
public:
    explicit ProcessObject(pid_t pid) : m_pid(pid) {}
    bool IsWaitable() const override { return true; }
    bool IsSignaledLocked() const override REQUIRES(WaitLock()) { return m_exited; }

    const pid_t m_pid;
    // The pid stays ours (unreaped) until m_exited is set.
    bool m_exited GUARDED_BY(WaitLock()) = false;
    DWORD m_exitCode GUARDED_BY(WaitLock()) = STILL_ACTIVE;
    bool m_terminated GUARDED_BY(WaitLock()) = false;
    DWORD m_terminateCode GUARDED_BY(WaitLock()) = 0;
};

// The primary thread of a child: signalled when the process exits.
class ProcessThreadObject final : public KernelObject {
public:
    explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process)
        : m_process(std::move(process)) {}
    bool IsWaitable() const override { return true; }
    bool IsSignaledLocked() const override REQUIRES(WaitLock()) { return m_process->m_exited; }

    const std::shared_ptr<ProcessObject> m_process;
};

struct ReaperStart {
    std::shared_ptr<ProcessObject> process;
    std::shared_ptr<ProcessThreadObject> thread;
};

// Waits for one child without reaping it, records how it ended, wakes its waiters, then reaps
// it. Holding the zombie until the state is recorded keeps TerminateProcess from signalling a
// pid that has been handed to another process.
void* ReaperMain(void* argument) {
    std::unique_ptr<ReaperStart> start(static_cast<ReaperStart*>(argument));
    ProcessObject& process = *start->process;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(process.m_pid), &info, WEXITED | WNOWAIT);
    } while (result == -1 && errno == EINTR);
    {
        platform::MutexLock guard(WaitLock());
        DWORD code = kStatusLostExitCode;
        if (result == 0 && info.si_code == CLD_EXITED) {
            code = static_cast<DWORD>(info.si_status);
        } else if (result == 0) {
            code = process.m_terminated && info.si_status == SIGKILL
                       ? process.m_terminateCode
                       : kSignalExitBase + static_cast<DWORD>(info.si_status);
        }
        process.m_exitCode = code;
        process.m_exited = true;
        SONAVEL_TRACE("process", "pid %d ended with exit code %u", int(process.m_pid), code);
        process.NotifyWaitersLocked();
        start->thread->NotifyWaitersLocked();
    }
    if (result == 0) {
        while (waitpid(process.m_pid, nullptr, 0) == -1 && errno == EINTR) {
        }
    }
    return nullptr;
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
        return ERROR_BAD_EXE_FORMAT;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case E2BIG:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool IsDriveLetterPath(const std::string& s) {
    return s.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) &&
           s[1] == ':' && (s[2] == '/' || s[2] == '\\');
}

bool HasDirectoryPart(const std::string& s) {
    return s.find_first_of("/\\") != std::string::npos ||
           (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0])));
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer))
        return path;
    return std::string(buffer) + "/" + path;
}

// The names a program is looked for under, in order: NAME.exe then NAME for "NAME.exe" and for
// a name without an extension; any other name as it stands.
std::vector<std::string> CandidateNames(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < base || dot == base)
        return {path + ".exe", path};
    std::string extension = path.substr(dot);
    if (extension.size() == 4 && (extension[1] | 0x20) == 'e' && (extension[2] | 0x20) == 'x' &&
        (extension[3] | 0x20) == 'e')
        return {path, path.substr(0, dot)};
    return {path};
}

// What a look-up found: the file to run, and its name as the child's argv[0].
struct Program {
    std::string file;
    std::string name;
};

enum class Probe { Runnable, NotRunnable, Missing };

Probe ProbeFile(const std::string& file) {
    struct stat info;
    if (stat(file.c_str(), &info) != 0)
        return Probe::Missing;
    if (!S_ISREG(info.st_mode) || access(file.c_str(), X_OK) != 0)
        return Probe::NotRunnable;
    return Probe::Runnable;
}

// Looks for a program given with a directory part (or as an application name) at the path it
// maps to. Sets the error and returns false when it is not there or cannot be run.
bool FindAtPath(const std::string& windowsPath, Program& program) {
    const MappedPath mappedPath = MapPathDetailed(windowsPath);
    const std::string& mapped = mappedPath.linuxPath;
    if (mapped.empty()) {
        SetLastError(mappedPath.error);
        return false;
    }
    bool seen = false;
    for (const std::string& candidate : CandidateNames(mapped)) {
        std::string file = Absolute(candidate);
        Probe probe = ProbeFile(file);
        if (probe == Probe::Runnable) {
            program = {file, candidate};
            return true;
        }
        seen = seen || probe == Probe::NotRunnable;
    }
    if (seen) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    size_t slash = mapped.rfind('/');
    std::string directory = slash == std::string::npos ? "." : mapped.substr(0, slash + 1);
    struct stat info;
    bool directoryExists = stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    SetLastError(directoryExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return false;
}

// Looks for a bare program name on the caller's PATH: every directory for the first candidate
// name, then every directory for the next.
bool FindOnPath(const std::string& name, Program& program) {
    const char* pathVariable = std::getenv("PATH");
    std::string path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> directories;
    size_t begin = 0;
    for (;;) {
        size_t end = path.find(':', begin);
        std::string directory = path.substr(begin, end == std::string::npos ? end : end - begin);
        directories.push_back(directory.empty() ? "." : directory);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    bool seen = false;
    for (const std::string& candidate : CandidateNames(name)) {
        for (const std::string& directory : directories) {
            std::string file = Absolute(directory + "/" + candidate);
            Probe probe = ProbeFile(file);
            if (probe == Probe::Runnable) {
                program = {file, candidate};
                return true;
            }
            seen = seen || probe == Probe::NotRunnable;
        }
    }
    SetLastError(seen ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return false;
}

std::string MapArgument(const std::string& argument) {
    return IsDriveLetterPath(argument) ? MapPathUtf8(argument) : argument;
}

// The environment block given to CreateProcess, as UTF-8 NAME=VALUE strings.
std::vector<std::string> EnvironmentFromBlock(const void* block, bool unicode) {
    std::vector<std::string> variables;
    if (unicode) {
        for (const WCHAR* p = static_cast<const WCHAR*>(block); *p; p += WideLength(p) + 1)
            variables.push_back(WideToUtf8(std::u16string(p)));
    } else {
        for (const char* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
            variables.push_back(AnsiToUtf8(p));
    }
    return variables;
}

std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Owns the posix_spawn attribute objects for one start.
struct SpawnSetup {
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> arguments;
    size_t i = 0;
    const size_t n = line.size();
    auto isBlank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t'; };

    while (i < n && isBlank(i))
        ++i;
    if (i == n)
        return arguments;

    std::string program;
    bool quoted = false;
    for (; i < n && (quoted || !isBlank(i)); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else
            program += line[i];
    }
    arguments.push_back(program);

    for (;;) {
        while (i < n && isBlank(i))
            ++i;
        if (i == n)
            break;
        std::string argument;
        quoted = false;
        while (i < n && (quoted || !isBlank(i))) {
            if (line[i] == '\\') {
                size_t backslashes = 0;
                while (i < n && line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(backslashes, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

} // namespace platform

using namespace platform;

extern "C" BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                               LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                               LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                               LPPROCESS_INFORMATION processInformation) {
    return platform::Win32CallBoundary("CreateProcessA", FALSE, [&]() -> BOOL {
        if ((!applicationName && !commandLine) || !startupInfo || !processInformation) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if ((creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) ||
            (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }

        std::vector<std::string> arguments =
            SplitCommandLine(AnsiToUtf8(commandLine ? commandLine : applicationName));
        Program program;
        if (applicationName) {
            if (!*applicationName) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            if (!FindAtPath(AnsiToUtf8(applicationName), program))
                return FALSE;
            if (arguments.empty())
                arguments.push_back(program.name);
            for (std::string& argument : arguments)
                argument = MapArgument(argument);
        } else {
            if (arguments.empty() || arguments[0].empty()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            const std::string& name = arguments[0];
            if (!(HasDirectoryPart(name) ? FindAtPath(name, program) : FindOnPath(name, program)))
                return FALSE;
            arguments[0] = program.name;
            for (size_t i = 1; i < arguments.size(); ++i)
                arguments[i] = MapArgument(arguments[i]);
        }

        std::string directory;
        if (currentDirectory) {
            directory = MapPathA(currentDirectory);
            struct stat info;
            if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                SetLastError(ERROR_DIRECTORY);
                return FALSE;
            }
        }

        SpawnSetup setup;
        int failed = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
        if (creationFlags & (CREATE_NO_WINDOW | DETACHED_PROCESS)) {
            failed |= posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
            failed |= posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
            failed |= posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
        }
        if (!directory.empty())
            failed |= posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
        // The child starts with no signal blocked and every disposition at its default, whatever
        // the caller ignores (SIGPIPE, SIGXFSZ).
        sigset_t signals;
        sigemptyset(&signals);
        failed |= posix_spawnattr_setsigmask(&setup.attributes, &signals);
        sigfillset(&signals);
        failed |= posix_spawnattr_setsigdefault(&setup.attributes, &signals);
        failed |= posix_spawnattr_setflags(&setup.attributes,
                                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (failed) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }

        std::vector<char*> argv = PointersTo(arguments);
        std::vector<std::string> variables;
        std::vector<char*> envp;
        if (environment) {
            variables =
                EnvironmentFromBlock(environment, creationFlags & CREATE_UNICODE_ENVIRONMENT);
            envp = PointersTo(variables);
        }

        pid_t pid = 0;
        int error = posix_spawn(&pid, program.file.c_str(), &setup.actions, &setup.attributes,
                                argv.data(), environment ? envp.data() : environ);
        if (error != 0) {
            SONAVEL_TRACE("process", "%s could not start: %s", program.file.c_str(),
                          strerror(error));
            SetLastError(ErrorFromErrno(error));
            return FALSE;
        }
        // The child is running: from here a failure ends it rather than leave it uncollected.
        auto endChild = [pid] {
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        };
        if (platform::trace::Enabled("process")) {
            try {
                std::string line;
                for (const std::string& argument : arguments)
                    line += (line.empty() ? "" : " ") + argument;
                SONAVEL_TRACE("process", "started %s as pid %d: %s", program.file.c_str(),
                              int(pid), line.c_str());
            } catch (const std::bad_alloc&) {
            }
        }

        std::shared_ptr<ProcessObject> process;
        std::shared_ptr<ProcessThreadObject> thread;
        ReaperStart* start = nullptr;
        try {
            process = std::make_shared<ProcessObject>(pid);
            thread = std::make_shared<ProcessThreadObject>(process);
            start = new ReaperStart{process, thread};
        } catch (const std::bad_alloc&) {
            return endChild();
        }
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t reaper;
        error = pthread_create(&reaper, &attr, ReaperMain, start);
        pthread_attr_destroy(&attr);
        if (error != 0) {
            // Without a reaper nobody would collect the child.
            delete start;
            return endChild();
        }

        HANDLE processHandle = InsertHandle(process);
        HANDLE threadHandle = processHandle ? InsertHandle(thread) : nullptr;
        if (!threadHandle) {
            // The reaper collects the child ended here; a child it has reaped is not signalled.
            if (processHandle)
                CloseHandle(processHandle);
            platform::MutexLock guard(WaitLock());
            if (!process->m_exited)
                kill(pid, SIGKILL);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        processInformation->hProcess = processHandle;
        processInformation->hThread = threadHandle;
        processInformation->dwProcessId = static_cast<DWORD>(pid);
        processInformation->dwThreadId = static_cast<DWORD>(pid);
        return TRUE;
    });
}

extern "C" BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    return platform::Win32CallBoundary("GetExitCodeProcess", FALSE, [&]() -> BOOL {
        auto object = ReferenceHandleAs<ProcessObject>(process);
        if (!object || !exitCode) {
            SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        platform::MutexLock guard(WaitLock());
        *exitCode = object->m_exitCode;
        return TRUE;
    });
}

extern "C" BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    return platform::Win32CallBoundary("TerminateProcess", FALSE, [&]() -> BOOL {
        auto object = ReferenceHandleAs<ProcessObject>(process);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        platform::MutexLock guard(WaitLock());
        if (object->m_exited) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (!object->m_terminated) {
            object->m_terminated = true;
            object->m_terminateCode = exitCode;
        }
        kill(object->m_pid, SIGKILL);
        return TRUE;
    });
}

extern "C" DWORD GetProcessId(HANDLE process) {
    auto object = ReferenceHandleAs<ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(object->m_pid);
}
