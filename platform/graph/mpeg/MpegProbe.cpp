#include "graph/mpeg/MpegProbe.h"

#include "graph/VfwErrors.h"
#include "win32/Errors.h"
#include "win32/Trace.h"

#include <algorithm>
#include <vector>

namespace platform::graph::mpeg {
namespace {

// A free-format frame is at least this long (header, side information, a little data).
constexpr size_t kMinFreeFormatLength = 24;
constexpr size_t kId3v1Length = 128;

// The header at data[at], if it lies within data[0, size) and can follow `first`.
bool NextHeader(const uint8_t* data, size_t size, size_t at, const MpegFrameHeader& first,
                MpegFrameHeader* header) {
    return at <= size && size - at >= 4 && MpegFrameHeader::Parse(data + at, header) &&
           first.SameStream(*header);
}

// Measures the free-format frame at data[at] by the next header of its stream (the same
// version, layer, protection, free bitrate and rate); false when none lies within the longest
// frame the decoder takes.
bool MeasureFreeFormat(const uint8_t* data, size_t size, size_t at, MpegFrameHeader* first) {
    const size_t padding = first->padding ? first->PaddingLength() : 0;
    for (size_t length = kMinFreeFormatLength; length <= MpegProbe::kMaxFrameLength; ++length) {
        if (at + length > size || size - (at + length) < 4)
            return false;
        const uint8_t* q = data + at + length;
        if (q[0] != 0xFF || q[1] != data[at + 1] || (q[2] & 0xFC) != (data[at + 2] & 0xFC))
            continue;
        MpegFrameHeader next;
        if (NextHeader(data, size, at + length, *first, &next)) {
            first->freeLength = length - padding;
            return true;
        }
    }
    return false;
}

// Whether a stream that ends at data[end] ends the file data[0, size): exactly, or before an
// ID3v1 tag.
bool EndsFile(const uint8_t* data, size_t size, size_t end) {
    if (end == size)
        return true;
    return end < size && size - end == kId3v1Length && data[end] == 'T' && data[end + 1] == 'A' &&
           data[end + 2] == 'G';
}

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

bool MpegProbe::FindRun(const uint8_t* data, size_t size, size_t limit, bool afterTags,
                        bool toTheEnd, MpegStreamStart* start) {
    limit = std::min(limit, size);
    for (size_t at = 0; at < limit && size - at >= 4; ++at) {
        MpegFrameHeader first;
        if (!MpegFrameHeader::Parse(data + at, &first))
            continue;
        const bool streamStart = afterTags && at == 0;
        if (first.FreeFormat() && (!streamStart || !MeasureFreeFormat(data, size, at, &first)))
            continue;
        const int needed = first.FreeFormat() ? kRunLength + 1 : kRunLength;
        size_t next = at + first.FrameLength();
        int run = 1;
        for (; run < needed; ++run) {
            MpegFrameHeader header;
            if (!NextHeader(data, size, next, first, &header))
                break;
            header.freeLength = first.freeLength;
            next += header.FrameLength();
        }
        // A short stream: its frames, whole, fill what follows the tags.
        const bool whole =
            run == needed || (streamStart && toTheEnd && EndsFile(data, size, next));
        if (whole) {
            start->offset = at;
            start->header = first;
            start->frames = run;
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
        if (tagSize >= length - offset)
            return VFW_E_UNSUPPORTED_STREAM;
        offset += tagSize;
    }
    // Each window is searched for a run's first header, with room after it for the run.
    const size_t lookahead = (kRunLength + 1) * kMaxFrameLength + 4;
    std::vector<uint8_t> bytes;
    MpegStreamStart found;
    bool located = false;
    for (uint64_t base = offset; base < length && !located; base += kWindow) {
        const size_t want = (size_t)std::min<uint64_t>(length - base, kWindow + lookahead);
        bytes.resize(want);
        const size_t got = read(base, bytes.data(), want);
        const bool toTheEnd = got == length - base;
        located =
            FindRun(bytes.data(), got, toTheEnd ? got : kWindow, base == offset, toTheEnd, &found);
        if (located)
            found.offset += base;
        if (got < want)
            break;
    }
    if (!located)
        return VFW_E_UNSUPPORTED_STREAM;
    SONAVEL_TRACE("graph", "mpeg: MPEG-%s Layer %d, %u Hz, %u channel(s)%s at %llu",
                  found.header.version == MpegFrameHeader::kMpeg25  ? "2.5"
                  : found.header.version == MpegFrameHeader::kMpeg2 ? "2"
                                                                    : "1",
                  found.header.layer, found.header.rate, found.header.Channels(),
                  found.header.FreeFormat() ? ", free format" : "",
                  (unsigned long long)found.offset);
    *start = found;
    return S_OK;
}

} // namespace platform::graph::mpeg
