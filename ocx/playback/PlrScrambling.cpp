/*
 * XORs the scrambled part of a plr file in place, whole or piece by piece.
 */
#include "playback/PlrScrambling.h"

void ScramblePlr(BYTE* data, DWORD length) {
    ScramblePlrAt(data, length, 0);
}

void ScramblePlrAt(BYTE* data, size_t count, uint64_t offset) {
    // Skips the plain bytes in this piece: at offset 990, i starts at 10, which is file offset
    // 1000 and key byte 0. A piece lying wholly before offset 1000 gets i of at least count, so
    // the loop does not run.
    size_t i = offset >= kPlrPlainBytes ? 0 : static_cast<size_t>(kPlrPlainBytes - offset);
    for (; i < count; ++i)
        data[i] ^= static_cast<BYTE>(kPlrKeyConstant[(offset + i - kPlrPlainBytes) % kPlrKeyBytes]);
}
