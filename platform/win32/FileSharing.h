// Windows share modes among the files this process holds open. Linux has no mandatory sharing,
// so the platform keeps the rules among its own opens: CreateFile handles and C-runtime files.
#pragma once

#include "win32/Types.h"

#include <memory>
#include <sys/types.h>

namespace platform {

// The access an operation needs to delete or rename a file, beside GENERIC_READ/GENERIC_WRITE.
constexpr DWORD kDeleteAccess = 0x00010000;

class FileSharing {
public:
    FileSharing(const FileSharing&) = delete;
    FileSharing& operator=(const FileSharing&) = delete;
    ~FileSharing();

    // Registers an open of the file (device, inode) that wants `access` (GENERIC_READ,
    // GENERIC_WRITE, kDeleteAccess) and lets others have `share` (FILE_SHARE_*). Null when an
    // open already held does not share what this one wants, or this one does not share what
    // an open already held has: the Windows sharing violation. The open lasts as long as the
    // returned object. Thread-safe.
    static std::unique_ptr<FileSharing> Register(dev_t device, ino_t inode, DWORD access,
                                                 DWORD share);

    // Whether an open held now keeps an operation that wants `access` off the file (a delete
    // or rename wants kDeleteAccess, a copy reads the source and writes the destination).
    static bool IsForbidden(dev_t device, ino_t inode, DWORD access);

private:
    FileSharing(dev_t device, ino_t inode, DWORD wants, DWORD shares);

    const dev_t m_device;
    const ino_t m_inode;
    const DWORD m_wants;  // FILE_SHARE_* bits this open needs others to grant
    const DWORD m_shares; // FILE_SHARE_* bits this open grants
};

} // namespace platform
