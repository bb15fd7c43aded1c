// Finds where an MPEG audio stream starts in a file: past any ID3v2 tags at the start (skipped
// by their headers, whatever their size) and past junk, at the first run of three consistent
// frames, each header where the previous frame's length puts it. A WAV file or random bytes
// hold no such run and are refused.
#pragma once

#include "graph/mpeg/MpegFrameHeader.h"
#include "win32/Types.h"

#include <cstdint>
#include <functional>

namespace platform {

// The first frame of a stream and where it lies in the file.
struct MpegStreamStart {
    uint64_t offset = 0;
    MpegFrameHeader header;
};

class MpegProbe {
public:
    // Reads up to `count` bytes at `offset` into `buffer` and returns how many it read (fewer
    // only at the end of the file or when the file cannot be read).
    using ReadAt = std::function<size_t(uint64_t offset, uint8_t* buffer, size_t count)>;

    // How many bytes of junk after the tags are searched for the stream.
    static constexpr size_t kJunkLimit = 64 * 1024;
    // A run of frames this long (header to header) makes a stream.
    static constexpr int kRunLength = 3;

    // Locates the stream in the `length` bytes `read` serves. S_OK with *start filled;
    // VFW_E_UNSUPPORTED_STREAM when the bytes hold no stream within the junk limit.
    static HRESULT Find(const ReadAt& read, uint64_t length, MpegStreamStart* start);

    // The whole size (header, body and footer) of the ID3v2 tag whose first 10 bytes are
    // `bytes`; 0 when they are not an ID3v2 tag header.
    static uint64_t Id3v2TagSize(const uint8_t* bytes);

    // The first offset in data[0, limit) that starts a run of kRunLength consistent frames
    // whose headers all lie within data[0, size). False when there is none.
    static bool FindRun(const uint8_t* data, size_t size, size_t limit, MpegStreamStart* start);
};

} // namespace platform
