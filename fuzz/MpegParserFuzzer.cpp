// Arbitrary bytes as an MPEG audio file: located, then decoded to the end.
#include "graph/mpeg/MpegDecoder.h"
#include "graph/mpeg/MpegProbe.h"
#include "win32/Errors.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = [&](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
        if (offset >= size)
            return 0;
        size_t n = std::min<size_t>(count, size - offset);
        std::memcpy(buffer, data + offset, n);
        return n;
    };
    platform::MpegStreamStart start;
    if (FAILED(platform::MpegProbe::Find(read, size, &start)))
        return 0;
    platform::MpegDecoder decoder;
    if (FAILED(decoder.Open(start.header.rate, start.header.Channels())))
        return 0;
    uint8_t out[4608];
    size_t at = start.offset;
    for (;;) {
        size_t written = 0;
        HRESULT hr = decoder.Read(out, sizeof out, &written);
        if (FAILED(hr) || decoder.Finished())
            break;
        if (hr == S_OK)
            continue;
        if (at >= size) {
            decoder.EndOfInput();
            continue;
        }
        size_t n = std::min<size_t>(1500, size - at);
        decoder.Feed(data + at, n);
        at += n;
    }
    return 0;
}
