#include "com/RegistryStore.h"

#include "com/RegistryFormat.h"
#include "win32/OrdinaryFile.h"
#include "win32/Path.h"
#include "win32/Trace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::string RegistryFilePath() {
    return MachineRoot() + "/registry";
}

namespace registry {

namespace {

void CloseCache(Store& store) REQUIRES(store.lock) {
    if (store.fd >= 0)
        close(store.fd);
    store.fd = -1;
}

bool ReadAll(int fd, std::string* out) {
    out->clear();
    char buffer[65536];
    while (true) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out->append(buffer, static_cast<size_t>(got));
    }
}

// Brings the cache up to date with the file at `path`.
LONG LoadLocked(Store& store, const std::string& path) REQUIRES(store.lock) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return ERROR_REGISTRY_IO_FAILED;
        if (!(store.loaded && store.path == path && !store.exists)) {
            CloseCache(store);
            store.path = path;
            store.tree.clear();
            AddRoots(&store.tree);
            store.exists = false;
            store.damaged = false;
            store.loaded = true;
        }
        return ERROR_SUCCESS;
    }
    if (store.loaded && store.path == path && store.exists && store.stamp == Stamp::Of(info))
        return store.damaged ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;

    // Never a FIFO or a device: the open must not wait, nor a read run for ever.
    int fd = OpenOrdinaryFile(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOENT ? LoadLocked(store, path) : ERROR_REGISTRY_IO_FAILED;
    std::string text;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !ReadAll(fd, &text)) {
        close(fd);
        return ERROR_REGISTRY_IO_FAILED;
    }
    Tree tree;
    int badLine = 0;
    std::string reason;
    bool parsed = Parse(text, &tree, &badLine, &reason);
    CloseCache(store);
    store.path = path;
    store.fd = fd;
    store.stamp = Stamp::Of(info);
    store.exists = true;
    store.loaded = true;
    store.damaged = !parsed;
    if (parsed) {
        store.tree = std::move(tree);
        SONAVEL_TRACE("registry", "loaded %s: %zu keys", path.c_str(), store.tree.size());
        return ERROR_SUCCESS;
    }
    store.tree.clear();
    std::fprintf(stderr,
                 "registry: %s:%d: %s; the registry is not used or changed until this is "
                 "mended\n",
                 path.c_str(), badLine, reason.c_str());
    return ERROR_REGISTRY_CORRUPT;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Forgets the cached tree, so the next use reads the file again.
void DropCacheLocked(Store& store) REQUIRES(store.lock) {
    CloseCache(store);
    store.loaded = false;
    store.tree.clear();
}

// Replaces the file with the cached tree (a temporary file renamed over it) and remembers the
// file it wrote; when that fails the file stays as it was and the cache is dropped. A file
// behind links is replaced where the links lead, with its permissions.
LONG WriteLocked(Store& store, const std::string& path) REQUIRES(store.lock) {
    const std::string target = ResolveFileLinks(path);
    std::string temporary = target + ".new";
    if (CheckOrdinaryDestination(target) != 0) {
        DropCacheLocked(store);
        return ERROR_REGISTRY_IO_FAILED;
    }
    struct stat old;
    const bool existed = stat(target.c_str(), &old) == 0;
    int fd = OpenOrdinaryFile(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        DropCacheLocked(store);
        return ERROR_REGISTRY_IO_FAILED;
    }
    struct stat info;
    if ((existed && fchmod(fd, old.st_mode & 07777) != 0) ||
        !WriteAll(fd, Serialize(store.tree)) || fdatasync(fd) != 0 || fstat(fd, &info) != 0 ||
        rename(temporary.c_str(), target.c_str()) != 0) {
        close(fd);
        unlink(temporary.c_str());
        DropCacheLocked(store);
        return ERROR_REGISTRY_IO_FAILED;
    }
    std::string folder = target.substr(0, target.rfind('/'));
    int dir = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    CloseCache(store);
    store.path = path;
    store.fd = fd;
    store.stamp = Stamp::Of(info);
    store.exists = true;
    store.loaded = true;
    store.damaged = false;
    SONAVEL_TRACE("registry", "wrote %s: %zu keys", path.c_str(), store.tree.size());
    return ERROR_SUCCESS;
}

// The registry's lock file, opened and locked against other processes; -1 when it cannot be.
int LockFile(const std::string& root) {
    int lockFd = open((root + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0)
        return -1;
    int flocked = 0;
    while ((flocked = flock(lockFd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (flocked != 0) {
        close(lockFd);
        return -1;
    }
    return lockFd;
}

} // namespace

Store& TheStore() {
    static Store* store = new Store; // never destroyed: keys may be closed during exit
    return *store;
}

LONG ResolveLocked(Store& store, HKEY hKey, OpenKey* key) {
    for (size_t i = 0; i < 3; ++i) {
        if (hKey == kRootHandles[i]) {
            *key = OpenKey{Fold(kRootNames[i]), KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        }
    }
    auto it = store.keys.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == store.keys.end())
        return ERROR_INVALID_HANDLE;
    *key = it->second;
    return ERROR_SUCCESS;
}

HKEY InsertKeyLocked(Store& store, const std::string& folded, REGSAM access) {
    uintptr_t value = store.nextKey;
    store.nextKey += 4;
    store.keys[value] = OpenKey{folded, access};
    return reinterpret_cast<HKEY>(value);
}

LONG Read(const std::function<LONG(Store&, const Tree&)>& read) {
    Store& store = TheStore();
    platform::MutexLock guard(store.lock);
    LONG status = LoadLocked(store, platform::RegistryFilePath());
    if (status != ERROR_SUCCESS)
        return status;
    return read(store, store.tree);
}

LONG Change(const std::function<LONG(Store&, Tree&, bool* changed)>& change) {
    Store& store = TheStore();
    platform::MutexLock guard(store.lock);
    std::string root = platform::MachineRoot();
    std::string path = root + "/registry";
    const bool batched = store.batchDepth > 0 && store.batchPath == path;
    int lockFd = batched ? -1 : LockFile(root);
    if (!batched && lockFd < 0)
        return ERROR_REGISTRY_IO_FAILED;
    LONG status = LoadLocked(store, path);
    if (status == ERROR_SUCCESS) {
        bool changed = false;
        status = change(store, store.tree, &changed);
        if (status == ERROR_SUCCESS && changed) {
            if (batched)
                store.batchChanged = true;
            else
                status = WriteLocked(store, path);
        }
    }
    if (lockFd >= 0)
        close(lockFd);
    return status;
}

bool BeginBatch() {
    Store& store = TheStore();
    platform::MutexLock guard(store.lock);
    if (store.batchDepth == 0) {
        std::string root = platform::MachineRoot();
        int lockFd = LockFile(root);
        if (lockFd < 0)
            return false;
        store.batchLockFd = lockFd;
        store.batchPath = root + "/registry";
        store.batchChanged = false;
    }
    ++store.batchDepth;
    return true;
}

LONG EndBatch() {
    Store& store = TheStore();
    platform::MutexLock guard(store.lock);
    if (store.batchDepth == 0 || --store.batchDepth > 0)
        return ERROR_SUCCESS;
    LONG status = ERROR_SUCCESS;
    if (store.batchChanged)
        status = WriteLocked(store, store.batchPath);
    SONAVEL_TRACE("registry", "batch ended: %s", store.batchChanged ? "written" : "no change");
    store.batchChanged = false;
    close(store.batchLockFd);
    store.batchLockFd = -1;
    store.batchPath.clear();
    return status;
}

LONG ExistingKey(Store& store, const Tree& tree, HKEY hKey, OpenKey* key) {
    LONG status = ResolveLocked(store, hKey, key);
    if (status == ERROR_SUCCESS && tree.find(key->folded) == tree.end())
        status = ERROR_KEY_DELETED;
    return status;
}

} // namespace registry
} // namespace platform
