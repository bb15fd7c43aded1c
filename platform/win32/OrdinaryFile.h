// Opening files that must be ordinary files. A FIFO, a device node or a socket met where a file
// is expected (through a symbolic link or not) is refused before anything can block on it or
// write into it, with one line on standard error naming the path and what it is.
#pragma once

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

} // namespace platform
