// The registry's store: the files cached in this process with the handles of the open keys, and
// the two ways to use them. Read runs on the view as the files are now; Change locks the file it
// changes (its name with ".lock") against other processes, re-reads it when it is not the one
// last read or written (device, inode, size and times), runs on the cached tree and replaces
// the file atomically with it. Inside a batch the lock is held from the batch's start and the
// file is replaced once, at its end. A damaged file that this process changes fails both with
// ERROR_REGISTRY_CORRUPT (reported once on stderr with its line) and is never rewritten; a
// damaged machine part beneath a user's is reported once and left out of the view.
#pragma once

#include "com/RegistryTree.h"
#include "win32/ThreadSafety.h"

#include <cstdint>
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

// One registry file as this process last read or wrote it. The cache keeps the file open, so
// its inode cannot be reused by a later file while the stamp names it.
struct Part {
    std::string path;
    bool loaded = false;
    bool exists = false;
    int fd = -1;
    Stamp stamp;
    bool damaged = false;
    Tree tree;
    // Counts the replacements of `tree`, so a view built from it knows when it is stale.
    uint64_t generation = 0;
};

struct Store {
    platform::Mutex lock;
    // The part this process changes: the user's own ($SONAVEL_ROOT/registry), or the machine's
    // when the process works on the machine's registrations alone.
    bool machineScope GUARDED_BY(lock) = false;
    Part own GUARDED_BY(lock);
    // The machine part beneath the user's (user scope only), and the merged view of the two,
    // built from the generations it names; a part with no keys is no view of its own.
    Part machine GUARDED_BY(lock);
    Tree merged GUARDED_BY(lock);
    bool mergedBuilt GUARDED_BY(lock) = false;
    uint64_t mergedOwn GUARDED_BY(lock) = 0;
    uint64_t mergedMachine GUARDED_BY(lock) = 0;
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
// The key a handle names, which must still exist in `view` (ERROR_KEY_DELETED if not).
LONG ExistingKey(Store& store, const Tree& view, HKEY hKey, OpenKey* key) REQUIRES(store.lock);

// Runs `read` on the view as the files are now (the merged view in user scope), with
// store.lock held.
LONG Read(const std::function<LONG(Store&, const Tree& view)>& read);
// Runs `change` on the cached tree of the part this process changes (`own`), with store.lock
// held and that file locked against other processes, and writes it back when `change` succeeds
// and says it changed something (inside a batch: when the batch ends). `view` is the view as it
// was before the change (it may be `own` itself). `change` must leave `own` as it was when it
// fails. When the write fails the cache is dropped, so the change is undone in this process too.
LONG Change(const std::function<LONG(Store&, Tree& own, const Tree& view, bool* changed)>& change);
// Opens a batch (nested ones only count); false when the lock cannot be taken, and then
// changes are written one by one.
bool BeginBatch();
// Closes a batch; the outermost writes what changed: ERROR_SUCCESS or the write's error.
LONG EndBatch();
// Makes the machine part the one this process reads and changes, alone.
void UseMachineScope();

} // namespace registry
} // namespace platform
