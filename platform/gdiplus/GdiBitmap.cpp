/*
 * Makes, describes and frees the pixel copies behind HBITMAP. Each handle is a heap object with
 * tightly packed rows of its own, so the source memory is no longer needed once creation returns.
 * The exported calls read a bitmap in place and release it through the same delete.
 */
#include "platform/gdiplus/GdiBitmap.h"

#include <cstring>
#include <new>

HBITMAP createGdiBitmap(int32_t width, int32_t height, const uint8_t* source, int32_t sourceStride) {
    if (width <= 0 || height <= 0 || source == nullptr || sourceStride < 4 * width) return nullptr;
    auto* bitmap = new (std::nothrow) VexaBitmap;
    if (bitmap == nullptr) return nullptr;
    try {
        bitmap->width = width;
        bitmap->height = height;
        bitmap->stride = 4 * width;
        bitmap->pixels.resize(static_cast<size_t>(bitmap->stride) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        delete bitmap;
        return nullptr;
    }
    // Rows go one at a time because the source may be padded: at width 3 and sourceStride 16, 12
    // bytes are copied and 4 skipped.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(bitmap->pixels.data() + static_cast<size_t>(y) * bitmap->stride,
                    source + static_cast<size_t>(y) * sourceStride, static_cast<size_t>(bitmap->stride));
    return bitmap;
}

void deleteGdiBitmap(HBITMAP bitmap) { delete bitmap; }

extern "C" VEXA_API int vexaGetBitmapInfo(HBITMAP bitmap, VexaBitmapInfo* info) {
    if (bitmap == nullptr || info == nullptr) return 0;
    info->width = bitmap->width;
    info->height = bitmap->height;
    info->stride = bitmap->stride;
    // This points into the bitmap's own vector, so it is valid only until the handle is deleted.
    info->pixels = bitmap->pixels.data();
    return 1;
}

extern "C" VEXA_API void vexaDeleteBitmap(HBITMAP bitmap) { deleteGdiBitmap(bitmap); }
