// Pixel description files for ICON and BITMAP resources: one or more images, each a size, a
// palette of one-character keys and the rows of pixels written with those keys.
//
//     // the toolbox image
//     size 16 15
//     palette
//         . #C0C0C0        (RRGGBB, or AARRGGBB)
//         k #000000
//         - transparent
//     pixels
//         ................
//         ..kkkk..........      (15 rows of 16 keys)
//     end
//
// Lines starting with "//" are comments. A bitmap file holds exactly one image; an icon file
// one or more, e.g. 32 x 32 and 16 x 16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct PixelImageData {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> palette; // 0xAARRGGBB
    std::vector<uint8_t> indices;  // width * height, top row first
};

class PixelFile {
public:
    // Parses the file; throws CompileError naming the file and line of a fault.
    static std::vector<PixelImageData> Parse(const std::string& fileName, const std::string& text);
    // The image in the resource layout (kImageMagic ...).
    static std::vector<uint8_t> Encode(const PixelImageData& image);
};

} // namespace rc
