/*
 * Finds the first frame of an MPEG audio stream through the caller's read function. Find steps
 * over ID3v2 tags one header at a time, then loads a single window of the bytes that follow, so
 * memory use stays bounded whatever the file's length. FindRun searches that window and gives an
 * offset relative to it, which Find turns into a file offset. *start is written only on success.
 */
#include "graph/mpeg/MpegProbe.h"

#include "graph/VfwErrors.h"
#include "win32/Errors.h"
#include "win32/Trace.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// No frame is longer than this (MPEG-2.5 Layer II at 160 kbit/s and 8 kHz, padded).
constexpr size_t kMaxFrameLength = 2881;

} // namespace

// Needs 10 readable bytes. The body size is four 7-bit groups, highest first: 00 00 02 01 gives (2
// << 7) | 1 = 257, so the tag takes 267 bytes, or 277 with a footer.
uint64_t MpegProbe::Id3v2TagSize(const uint8_t* bytes) {
    if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3' || bytes[3] == 0xFF ||
        bytes[4] == 0xFF)
        return 0;
    uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (bytes[i] & 0x80)
            return 0;
        size = (size << 7) | bytes[i];
    }
    bool footer = (bytes[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

bool MpegProbe::FindRun(const uint8_t* data, size_t size, size_t limit, MpegStreamStart* start) {
    limit = std::min(limit, size);
    // limit bounds where a run may start and size where its headers may lie, so a run that starts
    // just under the limit is still confirmed by bytes beyond it.
    for (size_t at = 0; at < limit && size - at >= 4; ++at) {
        MpegFrameHeader first;
        if (!MpegFrameHeader::Parse(data + at, &first))
            continue;
        MpegFrameHeader previous = first;
        size_t next = at;
        int run = 1;
        for (; run < kRunLength; ++run) {
            next += previous.FrameLength();
            MpegFrameHeader header;
            // next > size must be tested first: size - next is unsigned and would wrap.
            if (next > size || size - next < 4 || !MpegFrameHeader::Parse(data + next, &header) ||
                !first.SameStream(header))
                break;
            previous = header;
        }
        if (run == kRunLength) {
            start->offset = at;
            start->header = first;
            return true;
        }
    }
    return false;
}

HRESULT MpegProbe::Find(const ReadAt& read, uint64_t length, MpegStreamStart* start) {
    uint64_t offset = 0;
    uint8_t tag[10];
    while (length - offset >= sizeof tag && read(offset, tag, sizeof tag) == sizeof tag) {
        uint64_t tagSize = Id3v2TagSize(tag);
        if (tagSize == 0)
            break;
        SONAVEL_TRACE("graph", "mpeg: ID3v2 tag of %llu bytes at %llu", (unsigned long long)tagSize,
                      (unsigned long long)offset);
        // Refusing a tag that reaches the end keeps offset below length, so length - offset cannot
        // wrap.
        if (tagSize >= length - offset)
            return VFW_E_UNSUPPORTED_STREAM;
        offset += tagSize;
    }
    size_t window =
        (size_t)std::min<uint64_t>(length - offset, kJunkLimit + kRunLength * kMaxFrameLength + 4);
    std::vector<uint8_t> bytes(window);
    size_t got = window == 0 ? 0 : read(offset, bytes.data(), window);
    MpegStreamStart found;
    if (!FindRun(bytes.data(), got, kJunkLimit, &found))
        return VFW_E_UNSUPPORTED_STREAM;
    found.offset += offset;
    SONAVEL_TRACE("graph", "mpeg: MPEG-%s Layer %d, %u Hz, %u channel(s) at %llu",
                  found.header.version == MpegFrameHeader::kMpeg25  ? "2.5"
                  : found.header.version == MpegFrameHeader::kMpeg2 ? "2"
                                                                    : "1",
                  found.header.layer, found.header.rate, found.header.Channels(),
                  (unsigned long long)found.offset);
    *start = found;
    return S_OK;
}

} // namespace platform
