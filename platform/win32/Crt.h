// The C runtime's file calls with Windows semantics: ANSI (code page 936) paths through the
// machine's drives, and text-mode files that store a newline as CR LF.
#pragma once

#include <cstdio>

extern "C" {
// 0 when the path exists (mode 0), may be written (2: it is not a read-only file; a directory
// always may), read (4) or both (6); otherwise -1 with errno ENOENT or EACCES. Another mode
// gives -1 with EINVAL.
int _access(const char* path, int mode);
// Deletes a file: 0, or -1 with errno ENOENT, or EACCES for a directory, a read-only file or a
// file held open without delete sharing.
int _unlink(const char* path);
// Makes one directory: 0, or -1 with errno EEXIST or ENOENT (the parent is missing).
// A name that breaks the file-name rule (win32/Path.h) is EINVAL for _unlink and _mkdir, and
// ENOENT for _access.
int _mkdir(const char* path);
}

namespace platform::crt {

// The runtime's fopen. `mode` is "r", "w" or "a", optionally with "+", and "b" (binary) or
// "t" (text, the default). The result is an ordinary FILE* for fprintf, fputs, fgets, fread,
// fwrite, fseek, ftell and fclose; null with errno ENOENT, EACCES (a directory, a read-only
// file opened for writing, a sharing violation; a FIFO, a device or a socket, refused at once
// with a line on standard error) or EINVAL (a bad mode, or a name that breaks the file-name rule
// of win32/Path.h, which also sets the last error to ERROR_INVALID_NAME).
// Text mode writes '\n' as CR LF and reads CR LF (not a lone CR) as '\n'; a Ctrl-Z ends the
// input. Positions are byte offsets in the file, so fseek(f, 0, SEEK_END) then ftell(f) gives
// the file's size. A text stream is unbuffered in the runtime, which keeps those positions
// exact; setvbuf must not be used on it. The file is open as Windows opens it: others may
// read and write it but not delete it until it is closed.
FILE* fopen(const char* ansiPath, const char* mode);

} // namespace platform::crt
