// Bitmaps and icons loaded from a module's resources as pixel data (layout in
// ResourceFormat.h): a palette of colours and one palette index per pixel, top row first.
#pragma once

#include "win32/Types.h"

#include <vector>

namespace platform {

struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<DWORD> palette; // 0xAARRGGBB; alpha 0 is transparent
    std::vector<BYTE> indices;  // width * height
    DWORD Pixel(int x, int y) const { return palette[indices[static_cast<size_t>(y) * width + x]]; }
};

// Parses one image; false when the bytes are incomplete or an index is outside the palette.
bool ParsePixelImage(const void* data, size_t size, PixelImage* image);
// Bitmap `id` of a module; false when missing or malformed.
bool LoadBitmapImage(HMODULE module, WORD id, PixelImage* image);
// Every image of icon `id` (its RT_GROUP_ICON and RT_ICON entries), in their order.
bool LoadIconImages(HMODULE module, WORD id, std::vector<PixelImage>* images);

} // namespace platform
