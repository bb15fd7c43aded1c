#include "win32/FileSharing.h"

#include "win32/File.h"
#include "win32/ThreadSafety.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {

namespace {

using FileKey = std::pair<dev_t, ino_t>;

// Every open held in the process, by file.
struct OpenTable {
    platform::Mutex lock;
    std::multimap<FileKey, const FileSharing*> opens GUARDED_BY(lock);
};

OpenTable& Table() {
    static OpenTable* table = new OpenTable; // never destroyed: files may close during exit
    return *table;
}

// The FILE_SHARE_* bits that stand for the kinds of access asked for.
DWORD SharedBitsFor(DWORD access) {
    DWORD bits = 0;
    if (access & (GENERIC_READ | GENERIC_ALL))
        bits |= FILE_SHARE_READ;
    if (access & (GENERIC_WRITE | GENERIC_ALL))
        bits |= FILE_SHARE_WRITE;
    if (access & kDeleteAccess)
        bits |= FILE_SHARE_DELETE;
    return bits;
}

} // namespace

FileSharing::FileSharing(dev_t device, ino_t inode, DWORD wants, DWORD shares)
    : m_device(device), m_inode(inode), m_wants(wants), m_shares(shares) {}

FileSharing::~FileSharing() {
    OpenTable& table = Table();
    platform::MutexLock guard(table.lock);
    auto range = table.opens.equal_range(FileKey(m_device, m_inode));
    for (auto it = range.first; it != range.second; ++it) {
        // One file can have several opens under the same key, so the entry is matched by address.
        if (it->second == this) {
            table.opens.erase(it);
            break;
        }
    }
}

std::unique_ptr<FileSharing> FileSharing::Register(dev_t device, ino_t inode, DWORD access,
                                                   DWORD share) {
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD wants = SharedBitsFor(access);
    // An open that touches no data (attributes only) neither meets nor makes a violation.
    const DWORD shares = wants ? share & all : all;
    // Made before the table is locked: an open that is not kept unregisters itself, which
    // takes the lock.
    std::unique_ptr<FileSharing> open(new FileSharing(device, inode, wants, shares));
    OpenTable& table = Table();
    platform::MutexLock guard(table.lock);
    auto range = table.opens.equal_range(FileKey(device, inode));
    for (auto it = range.first; wants && it != range.second; ++it) {
        const FileSharing* held = it->second;
        if ((wants & ~held->m_shares) || (held->m_wants & ~shares))
            return nullptr;
    }
    table.opens.emplace(FileKey(device, inode), open.get());
    return open;
}

// The answer holds only while the lock is held, so another thread may register an open right after
// it.
bool FileSharing::IsForbidden(dev_t device, ino_t inode, DWORD access) {
    const DWORD wants = SharedBitsFor(access);
    OpenTable& table = Table();
    platform::MutexLock guard(table.lock);
    auto range = table.opens.equal_range(FileKey(device, inode));
    for (auto it = range.first; it != range.second; ++it) {
        if (wants & ~it->second->m_shares)
            return true;
    }
    return false;
}

} // namespace platform
