#include "BridgeRendezvous.h"

#include "win32/Path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace bridge {

namespace {

bool SocketAddress(const std::string& folder, sockaddr_un* address, std::string* error) {
    const std::string path = folder + "/socket";
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) {
        *error = "the socket's path is too long: " + path;
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int TryConnect(const sockaddr_un& address) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !BridgeRendezvous::SameUser(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string BridgeRendezvous::Folder(std::string* error) {
    const std::string folder = platform::MachineRoot() + "/bridge";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make " + folder + ": " + std::strerror(errno);
        return std::string();
    }
    struct stat info = {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        *error = folder + " is not a folder of this user's";
        return std::string();
    }
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        *error = "cannot close " + folder + " to other users: " + std::strerror(errno);
        return std::string();
    }
    return folder;
}

bool BridgeRendezvous::SameUser(int socket) {
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

int BridgeRendezvous::Listen(std::string* error) {
    const std::string folder = Folder(error);
    if (folder.empty())
        return -1;
    const std::string lockPath = folder + "/lock";
    // Held (and so never closed) for the life of the process.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        *error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return -1;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return -2;
    }
    sockaddr_un address;
    if (!SocketAddress(folder, &address, error))
        return -1;
    unlink(address.sun_path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        *error = std::string("cannot listen on ") + address.sun_path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

int BridgeRendezvous::Connect(const std::string& program, std::string* error) {
    const std::string folder = Folder(error);
    if (folder.empty())
        return -1;
    sockaddr_un address;
    if (!SocketAddress(folder, &address, error))
        return -1;
    int fd = TryConnect(address);
    if (fd >= 0)
        return fd;

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output are the browser's pipes: the server holds neither.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Nor any other descriptor the host was given or made (its own end of a browser's pipe
    // would keep that pipe open past the host).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const char* argv[] = {program.c_str(), "--server", nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes,
                                    const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        *error = "cannot start " + program + ": " + std::strerror(spawned);
        return -1;
    }
    for (int attempt = 0; attempt < 500; ++attempt) {
        fd = TryConnect(address);
        if (fd >= 0)
            return fd;
        int status = 0;
        // The server ends at once when another one won the lock; that one answers soon.
        if (child > 0 && waitpid(child, &status, WNOHANG) == child)
            child = 0;
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    *error = "the bridge's server did not answer on " + std::string(address.sun_path);
    return -1;
}

} // namespace bridge
