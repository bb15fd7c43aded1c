// The scrambling of plr files: an MPEG audio file whose bytes from offset 1000 on are each XORed
// with one byte of a 4-byte key, the key bytes taken in turn (the byte at offset i with key byte
// (i - 1000) mod 4). The first 1000 bytes stay plain. Scrambling and unscrambling are the same
// operation, so applying it twice gives the original bytes back.
#pragma once

#include "win32/Types.h"

#include <cstddef>
#include <cstdint>

// The constant whose first four bytes are the key. It is not a secret: every copy of the
// control and every plr file share it, and changing it would make existing plr files unreadable.
constexpr char kPlrKeyConstant[9] = "Pl7rSvn1";
constexpr size_t kPlrKeyBytes = 4;
// Offset of the first scrambled byte.
constexpr uint64_t kPlrPlainBytes = 1000;

// Scrambles (or unscrambles) the first `length` bytes of a file held at data; a length of 1000
// or less changes nothing.
void ScramblePlr(BYTE* data, DWORD length);
// The same for `count` bytes that stand at `offset` in the file, for callers that work through
// a file piece by piece.
void ScramblePlrAt(BYTE* data, size_t count, uint64_t offset);
