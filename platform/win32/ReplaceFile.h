// Replacing a small file's whole contents so that a failure leaves the old contents in place.
#pragma once

#include "win32/Types.h"

namespace platform {

// Makes the file an ANSI (code page 936) path names hold exactly `size` bytes of `data`, all or
// nothing: the bytes go to a new file in the folder of the file the name resolves to (following
// its links, so every link keeps leading to it), which then takes that file's place in one
// rename, keeping its permissions. A write that fails (a full disk, the file-size limit) leaves
// the old contents as they were and no new file behind. Only an ordinary file or a missing name
// is replaced: a folder, a FIFO, a device or a read-only file fails with ERROR_ACCESS_DENIED and
// is not touched. TRUE, or FALSE with the Win32 error set. Any thread.
BOOL ReplaceFileContentsA(LPCSTR ansiPath, const void* data, DWORD size);

} // namespace platform
