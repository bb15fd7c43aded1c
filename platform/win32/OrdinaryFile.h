// Opening files that must be ordinary files. A FIFO, a device node or a socket met where a file
// is expected (through a symbolic link or not) is refused before anything can block on it or
// write into it, with one line on standard error naming the path and what it is.
#pragma once

#include "win32/Types.h"

#include <string>
#include <sys/types.h>

namespace platform {

// open(2) of `linuxPath` with `flags` and `mode`, for an ordinary file only. The open itself
// never waits: what the name resolves to is looked at first, the open is made with O_NONBLOCK
// and O_NOCTTY, the descriptor is checked with fstat and only then made blocking again. O_TRUNC
// truncates only after the check. Returns the descriptor, or -1 with errno: EISDIR for a
// directory (nothing printed), EACCES for a FIFO, device or socket (the refusal printed), or
// what open(2) gives. Any thread.
int OpenOrdinaryFile(const std::string& linuxPath, int flags, mode_t mode);

// Whether `linuxPath` may be created or replaced as a file: 0 when it resolves (following
// links) to an ordinary file or to nothing; EISDIR for a directory; EACCES for a FIFO, device or
// socket (the refusal printed); another errno value when it cannot be looked at.
int CheckOrdinaryDestination(const std::string& linuxPath);

// The path of the file `linuxPath` names once its symbolic links are followed (the name itself
// when it is no link; the link's target, made absolute, when that is missing). A file written
// in place of the result keeps every link that leads to it.
std::string ResolveFileLinks(const std::string& linuxPath);

// For a narrow path in the ANSI code page (936), mapped through the machine's drives:
// ERROR_SUCCESS when it resolves to an ordinary file or to nothing, ERROR_ACCESS_DENIED for a
// folder, a FIFO, a device or a socket (the last three printed), ERROR_INVALID_NAME or
// ERROR_PATH_NOT_FOUND for a path that names nothing on this machine (win32/Path.h).
DWORD CheckOrdinaryDestinationA(LPCSTR ansiPath);

// Removes the ordinary file an ANSI path resolves to; a link on the way stays and then leads
// to nothing, so the file made next at that name lands where the old one was. TRUE when it is
// gone or was never there; FALSE with ERROR_ACCESS_DENIED for a folder, a FIFO or a device,
// which are left as they are, or with the error of the removal.
BOOL RemoveOrdinaryFileA(LPCSTR ansiPath);

} // namespace platform
