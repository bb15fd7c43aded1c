#include "com/RegistryStore.h"

#include "com/RegistryFormat.h"
#include "win32/OrdinaryFile.h"
#include "win32/Path.h"
#include "win32/Trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::string RegistryFilePath() {
    return MachineRoot() + "/registry";
}

std::string MachineRegistryFilePath() {
    const char* configured = std::getenv("SONAVEL_MACHINE_REGISTRY");
    return configured && *configured ? std::string(configured)
                                     : std::string("/var/lib/sonavel/registry");
}

namespace registry {

namespace {

void CloseCache(Part& part) {
    if (part.fd >= 0)
        close(part.fd);
    part.fd = -1;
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

// Brings the cached part up to date with the file at `path`. `unused` says, in the report of a
// damaged file, what becomes of it.
LONG LoadPart(Part& part, const std::string& path, const char* unused) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return ERROR_REGISTRY_IO_FAILED;
        if (!(part.loaded && part.path == path && !part.exists)) {
            CloseCache(part);
            part.path = path;
            part.tree.clear();
            AddRoots(&part.tree);
            ++part.generation;
            part.exists = false;
            part.damaged = false;
            part.loaded = true;
        }
        return ERROR_SUCCESS;
    }
    if (part.loaded && part.path == path && part.exists && part.stamp == Stamp::Of(info))
        return part.damaged ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;

    // Never a FIFO or a device: the open must not wait, nor a read run for ever.
    int fd = OpenOrdinaryFile(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOENT ? LoadPart(part, path, unused) : ERROR_REGISTRY_IO_FAILED;
    std::string text;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !ReadAll(fd, &text)) {
        close(fd);
        return ERROR_REGISTRY_IO_FAILED;
    }
    Tree tree;
    int badLine = 0;
    std::string reason;
    bool parsed = Parse(text, &tree, &badLine, &reason);
    CloseCache(part);
    part.path = path;
    part.fd = fd;
    part.stamp = Stamp::Of(info);
    part.exists = true;
    part.loaded = true;
    part.damaged = !parsed;
    ++part.generation;
    if (parsed) {
        part.tree = std::move(tree);
        SONAVEL_TRACE("registry", "loaded %s: %zu keys", path.c_str(), part.tree.size());
        return ERROR_SUCCESS;
    }
    part.tree.clear();
    AddRoots(&part.tree);
    std::fprintf(stderr, "registry: %s:%d: %s; %s\n", path.c_str(), badLine, reason.c_str(),
                 unused);
    return ERROR_REGISTRY_CORRUPT;
}

const char kOwnUnused[] = "the registry is not used or changed until this is mended";
const char kMachineUnused[] =
    "the machine's registrations are left out of the registry until this is mended";

// The path of the file this process changes.
std::string OwnPath(const Store& store) REQUIRES(store.lock) {
    return store.machineScope ? MachineRegistryFilePath() : RegistryFilePath();
}

// Brings the parts up to date and sets *view to what the calls see: the part this process
// changes, with the machine part beneath it in user scope (its values overlaid by the user's
// values of the same name). A machine part that is missing, damaged or unreadable is left out.
LONG LoadView(Store& store, const std::string& ownPath, const Tree** view) REQUIRES(store.lock) {
    LONG status = LoadPart(store.own, ownPath, kOwnUnused);
    if (status != ERROR_SUCCESS)
        return status;
    *view = &store.own.tree;
    if (store.machineScope)
        return ERROR_SUCCESS;
    if (LoadPart(store.machine, MachineRegistryFilePath(), kMachineUnused) != ERROR_SUCCESS ||
        store.machine.tree.size() <= 3)
        return ERROR_SUCCESS;
    if (!store.mergedBuilt || store.mergedOwn != store.own.generation ||
        store.mergedMachine != store.machine.generation) {
        store.merged = store.machine.tree;
        for (const auto& entry : store.own.tree) {
            Key& key = store.merged[entry.first];
            if (key.path.empty())
                key.path = entry.second.path;
            for (const Value& value : entry.second.values) {
                if (Value* existing = key.Find(value.name))
                    *existing = value;
                else
                    key.values.push_back(value);
            }
        }
        store.mergedBuilt = true;
        store.mergedOwn = store.own.generation;
        store.mergedMachine = store.machine.generation;
    }
    *view = &store.merged;
    return ERROR_SUCCESS;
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
void DropCache(Part& part) {
    CloseCache(part);
    part.loaded = false;
    part.tree.clear();
    ++part.generation;
}

// Replaces the file with the cached tree (a temporary file renamed over it) and remembers the
// file it wrote; when that fails the file stays as it was and the cache is dropped. A file
// behind links is replaced where the links lead, with its permissions.
LONG WritePart(Part& part, const std::string& path) {
    const std::string target = ResolveFileLinks(path);
    std::string temporary = target + ".new";
    if (CheckOrdinaryDestination(target) != 0) {
        DropCache(part);
        return ERROR_REGISTRY_IO_FAILED;
    }
    struct stat old;
    const bool existed = stat(target.c_str(), &old) == 0;
    int fd = OpenOrdinaryFile(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        DropCache(part);
        return ERROR_REGISTRY_IO_FAILED;
    }
    struct stat info;
    if ((existed && fchmod(fd, old.st_mode & 07777) != 0) ||
        !WriteAll(fd, Serialize(part.tree)) || fdatasync(fd) != 0 || fstat(fd, &info) != 0 ||
        rename(temporary.c_str(), target.c_str()) != 0) {
        close(fd);
        unlink(temporary.c_str());
        DropCache(part);
        return ERROR_REGISTRY_IO_FAILED;
    }
    std::string folder = target.substr(0, target.rfind('/'));
    int dir = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    CloseCache(part);
    part.path = path;
    part.fd = fd;
    part.stamp = Stamp::Of(info);
    part.exists = true;
    part.loaded = true;
    part.damaged = false;
    SONAVEL_TRACE("registry", "wrote %s: %zu keys", path.c_str(), part.tree.size());
    return ERROR_SUCCESS;
}

// The lock file of the registry file at `path`, opened and locked against other processes; -1
// when it cannot be.
int LockFile(const std::string& path) {
    int lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
    const Tree* view = nullptr;
    LONG status = LoadView(store, OwnPath(store), &view);
    if (status != ERROR_SUCCESS)
        return status;
    return read(store, *view);
}

LONG Change(const std::function<LONG(Store&, Tree&, const Tree&, bool* changed)>& change) {
    Store& store = TheStore();
    platform::MutexLock guard(store.lock);
    const std::string path = OwnPath(store);
    const bool batched = store.batchDepth > 0 && store.batchPath == path;
    int lockFd = batched ? -1 : LockFile(path);
    if (!batched && lockFd < 0)
        return ERROR_REGISTRY_IO_FAILED;
    const Tree* view = nullptr;
    LONG status = LoadView(store, path, &view);
    if (status == ERROR_SUCCESS) {
        bool changed = false;
        status = change(store, store.own.tree, *view, &changed);
        if (status == ERROR_SUCCESS && changed) {
            ++store.own.generation;
            if (batched)
                store.batchChanged = true;
            else
                status = WritePart(store.own, path);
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
        const std::string path = OwnPath(store);
        int lockFd = LockFile(path);
        if (lockFd < 0)
            return false;
        store.batchLockFd = lockFd;
        store.batchPath = path;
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
        status = WritePart(store.own, store.batchPath);
    SONAVEL_TRACE("registry", "batch ended: %s", store.batchChanged ? "written" : "no change");
    store.batchChanged = false;
    close(store.batchLockFd);
    store.batchLockFd = -1;
    store.batchPath.clear();
    return status;
}

void UseMachineScope() {
    Store& store = TheStore();
    platform::MutexLock guard(store.lock);
    if (store.machineScope)
        return;
    store.machineScope = true;
    CloseCache(store.own);
    store.own = Part();
    CloseCache(store.machine);
    store.machine = Part();
    store.merged.clear();
    store.mergedBuilt = false;
}

LONG ExistingKey(Store& store, const Tree& tree, HKEY hKey, OpenKey* key) {
    LONG status = ResolveLocked(store, hKey, key);
    if (status == ERROR_SUCCESS && tree.find(key->folded) == tree.end())
        status = ERROR_KEY_DELETED;
    return status;
}

} // namespace registry

void UseMachineRegistry() {
    registry::UseMachineScope();
}

} // namespace platform
