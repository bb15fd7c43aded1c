// Finds where an MPEG audio stream starts in a file: past any ID3v2 tags at the start (skipped
// by their headers, whatever their size) and past junk of any length, at the first run of
// consistent frames, each header where the previous frame's length puts it. A free-format
// stream is taken only where it starts right after the tags, its frames' length measured to
// the next header of the stream (so its run holds one frame more; data that merely repeats,
// like a steady tone's samples, would measure the same everywhere). A stream of one or two
// frames is taken where it starts right after the tags and its frames end the file exactly
// (before an ID3v1 tag, if any). A WAV file, a text or random bytes hold no such run and are
// refused.
#pragma once

#include "graph/mpeg/MpegFrameHeader.h"
#include "win32/Types.h"

#include <cstdint>
#include <functional>

namespace platform::graph::mpeg {

// The first frame of a stream and where it lies in the file.
struct MpegStreamStart {
    uint64_t offset = 0;
    MpegFrameHeader header;
    // The frames the probe chained: the run's length, or 1 or 2 for a stream that short.
    int frames = 0;
};

class MpegProbe {
public:
    // Reads up to `count` bytes at `offset` into `buffer` and returns how many it read (fewer
    // only at the end of the file or when the file cannot be read).
    using ReadAt = std::function<size_t(uint64_t offset, uint8_t* buffer, size_t count)>;

    // The junk after the tags is searched this many bytes at a time.
    static constexpr size_t kWindow = 64 * 1024;
    // A run of frames this long (header to header) makes a stream.
    static constexpr int kRunLength = 3;
    // The longest frame the decoder takes (libmpg123's limit, which bounds free format).
    static constexpr size_t kMaxFrameLength = 3460;

    // Locates the stream in the `length` bytes `read` serves. S_OK with *start filled;
    // VFW_E_UNSUPPORTED_STREAM when the bytes hold no stream.
    static HRESULT Find(const ReadAt& read, uint64_t length, MpegStreamStart* start);

    // The whole size (header, body and footer) of the ID3v2 tag whose first 10 bytes are
    // `bytes`; 0 when they are not an ID3v2 tag header.
    static uint64_t Id3v2TagSize(const uint8_t* bytes);

    // The first offset in data[0, limit) that starts a run of consistent frames whose headers
    // all lie within data[0, size). `afterTags`: data[0] is the first byte after the file's
    // tags, where a free-format stream may start; `toTheEnd`: data[0, size) reaches the end of
    // the file. False when there is none.
    static bool FindRun(const uint8_t* data, size_t size, size_t limit, bool afterTags,
                        bool toTheEnd, MpegStreamStart* start);
};

} // namespace platform::graph::mpeg
