#include "afx/PixelImage.h"

#include "afx/ResourceFormat.h"
#include "win32/Resource.h"

namespace platform {

namespace {

bool LoadResourceBytes(HMODULE module, WORD id, LPCSTR type, const void** data, DWORD* size) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!resource)
        return false;
    *data = LockResource(LoadResource(module, resource));
    *size = SizeofResource(module, resource);
    return *data != nullptr;
}

} // namespace

bool ParsePixelImage(const void* data, size_t size, PixelImage* image) {
    resfmt::Reader r(data, size);
    if (r.U32() != resfmt::kImageMagic)
        return false;
    PixelImage result;
    result.width = r.U16();
    result.height = r.U16();
    WORD colours = r.U16();
    for (WORD i = 0; i < colours && !r.failed; ++i)
        result.palette.push_back(r.U32());
    size_t pixels = static_cast<size_t>(result.width) * static_cast<size_t>(result.height);
    const BYTE* indices = r.Bytes(pixels);
    if (r.failed || !r.AtEnd() || !indices)
        return false;
    result.indices.assign(indices, indices + pixels);
    for (BYTE index : result.indices) {
        if (index >= result.palette.size())
            return false;
    }
    *image = std::move(result);
    return true;
}

bool LoadBitmapImage(HMODULE module, WORD id, PixelImage* image) {
    const void* data = nullptr;
    DWORD size = 0;
    return LoadResourceBytes(module, id, RT_BITMAP, &data, &size) &&
           ParsePixelImage(data, size, image);
}

bool LoadIconImages(HMODULE module, WORD id, std::vector<PixelImage>* images) {
    const void* data = nullptr;
    DWORD size = 0;
    if (!LoadResourceBytes(module, id, RT_GROUP_ICON, &data, &size))
        return false;
    resfmt::Reader r(data, size);
    if (r.U32() != resfmt::kIconGroupMagic)
        return false;
    WORD count = r.U16();
    std::vector<PixelImage> result;
    for (WORD i = 0; i < count; ++i) {
        WORD width = r.U16();
        WORD height = r.U16();
        WORD imageId = r.U16();
        const void* imageData = nullptr;
        DWORD imageSize = 0;
        PixelImage image;
        if (r.failed || !LoadResourceBytes(module, imageId, RT_ICON, &imageData, &imageSize) ||
            !ParsePixelImage(imageData, imageSize, &image) || image.width != width ||
            image.height != height)
            return false;
        result.push_back(std::move(image));
    }
    if (!r.AtEnd())
        return false;
    *images = std::move(result);
    return true;
}

} // namespace platform
