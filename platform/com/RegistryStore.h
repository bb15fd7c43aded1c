// The registry's store: the file cached in this process with the handles of the open keys, and
// the two ways to use it. Read runs on the cached tree as the file is now; Change locks
// $SONAVEL_ROOT/registry.lock against other processes, re-reads the file when it is not the one
// last read or written (device, inode, size and times), runs on the cached tree and replaces
// the file atomically with it. Inside a batch the lock is held from the batch's start and the
// file is replaced once, at its end. A damaged file fails both with ERROR_REGISTRY_CORRUPT
// (reported once on stderr with its line) and is never rewritten.
#pragma once

#include "com/RegistryTree.h"
#include "win32/ThreadSafety.h"

#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>

namespace platform {
namespace registry {

struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};

    static Stamp Of(const struct stat& info) {
        Stamp stamp;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified = info.st_mtim;
        stamp.changed = info.st_ctim;
        return stamp;
    }
    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

struct OpenKey {
    std::string folded;
    REGSAM access;
};

struct Store {
    platform::Mutex lock;
    // The cache holds the parsed file and keeps it open, so its inode cannot be reused by a
    // later file while the stamp names it.
    std::string path GUARDED_BY(lock);
    bool loaded GUARDED_BY(lock) = false;
    bool exists GUARDED_BY(lock) = false;
    int fd GUARDED_BY(lock) = -1;
    Stamp stamp GUARDED_BY(lock);
    bool damaged GUARDED_BY(lock) = false;
    Tree tree GUARDED_BY(lock);
    std::map<uintptr_t, OpenKey> keys GUARDED_BY(lock);
    uintptr_t nextKey GUARDED_BY(lock) = 0x1000;
    // The open batch: how deeply nested, the file it holds locked (its lock file's descriptor)
    // and whether a change is waiting to be written.
    int batchDepth GUARDED_BY(lock) = 0;
    std::string batchPath GUARDED_BY(lock);
    int batchLockFd GUARDED_BY(lock) = -1;
    bool batchChanged GUARDED_BY(lock) = false;
};

// The one store of the process; never destroyed, since keys may be closed during exit.
Store& TheStore();

// The open key behind a handle: its folded path and access (predefined roots have all).
LONG ResolveLocked(Store& store, HKEY hKey, OpenKey* key) REQUIRES(store.lock);
// A new handle for the key at `folded`.
HKEY InsertKeyLocked(Store& store, const std::string& folded, REGSAM access)
    REQUIRES(store.lock);
// The key a handle names, which must still exist (ERROR_KEY_DELETED if not).
LONG ExistingKey(Store& store, const Tree& tree, HKEY hKey, OpenKey* key) REQUIRES(store.lock);

// Runs `read` on the current tree, with store.lock held.
LONG Read(const std::function<LONG(Store&, const Tree&)>& read);
// Runs `change` on the cached tree, with store.lock held and the file locked against other
// processes, and writes the tree back when `change` succeeds and says it changed something
// (inside a batch: when the batch ends). `change` must leave the tree as it was when it fails.
// When the write fails the cache is dropped, so the change is undone in this process too.
LONG Change(const std::function<LONG(Store&, Tree&, bool* changed)>& change);
// Opens a batch (nested ones only count); false when the lock cannot be taken, and then
// changes are written one by one.
bool BeginBatch();
// Closes a batch; the outermost writes what changed: ERROR_SUCCESS or the write's error.
LONG EndBatch();

} // namespace registry
} // namespace platform
