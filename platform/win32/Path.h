// The emulated machine: its root folder and the mapping of Windows paths onto Linux paths.
#pragma once

#include "win32/Errors.h"
#include "win32/Types.h"

#include <string>

namespace platform {

// The Linux path of the machine root: $SONAVEL_ROOT, or ~/.local/share/sonavel. Read anew on
// every call (tests change it); the first use of a root creates it with drive_c and drive_d.
// A relative $SONAVEL_ROOT is taken relative to the current directory. Thread-safe.
std::string MachineRoot();

// Maps a UTF-8 Windows-style path onto the Linux path it names:
//   "X:/a\b" and "X:\a/b" -> $ROOT/drive_x/a/b ("X:" alone is the drive's root); "." and ".."
//   are resolved by name within the drive, as Windows does, and never climb above its root;
//   "\a" (a root without a drive) is on drive C;
//   within a drive each name that exists is found without regard to ASCII case, as Windows finds
//   them ("C:/PELORANT" is the folder Pelorant): the exact spelling first,
//   else the first in byte order of the names that differ from it only in ASCII case; a name
//   that does not exist (and all after it) stays as given, so new files are made as named;
//   "/..." is a Linux path as it stands; anything else is relative to the current directory,
//   with '\' read as a separator as well.
// A drive other than C and D exists only when its folder does; for a missing drive the result
// still names $ROOT/drive_x/... (so the operation fails there, as on a machine without it).
// A network path ("\\server\share") names nothing on this machine: the result is empty.
// So is a path that breaks the file-name rule of Windows, whatever its kind (a Linux path
// included): one that holds any of ? * < > | " or a control character (1 to 31), or a ':'
// anywhere but right after a drive letter at its start. No file call may then make, open or
// replace anything: a name the ANSI code page could not hold arrives with '?' in it, and two
// such names must never meet in one file.
std::string MapPathUtf8(const std::string& windowsPath);

// The same for a narrow path in the ANSI code page (936): converted to UTF-8 first, and only
// then are separators looked for (in GBK, 0x5C can be the second byte of a character).
std::string MapPathA(const char* ansiPath);

// The same for a UTF-16 path.
std::string MapPathW(const WCHAR* widePath);

// A mapped path with what the file calls need to know about drives.
struct MappedPath {
    std::string linuxPath;  // as MapPathUtf8 gives it
    // Why linuxPath is empty: ERROR_INVALID_NAME (the name breaks the rule above) or
    // ERROR_PATH_NOT_FOUND (an empty or network path); ERROR_SUCCESS when it is not.
    DWORD error = ERROR_SUCCESS;
    char drive = 0;         // lower-case drive letter, or 0 for a Linux or relative path
    bool driveRoot = false; // the path names the root of its drive ("C:", "C:\", "C:/..")
    bool driveExists = false;
};

// Maps like MapPathUtf8 and reports the drive: calls that create, remove or rename use it so
// that a drive root is never made, removed or replaced through a path.
MappedPath MapPathDetailed(const std::string& windowsPathUtf8);

} // namespace platform
