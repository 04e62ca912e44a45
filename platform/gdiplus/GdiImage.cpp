// Bitmaps over caller memory (or memory of their own) and their GDI bitmap handles.
#include <limits>
#include <new>

#include "platform/gdiplus/GdiBitmap.h"
#include "platform/gdiplus/GdiObjects.h"

using gdiplus::fail;

namespace {
// One channel of a pixel of alpha a laid over an opaque-or-not background: the
// non-premultiplied "over" of GDI+, rounded to the nearest byte.
inline uint8_t overChannel(unsigned c, unsigned a, unsigned bgC, unsigned bgWeight, unsigned outA) {
    // c * a + bgC * bgWeight is at most 255 * 255; bgWeight = bgA * (255 - a) / 255.
    return static_cast<uint8_t>((c * a + bgC * bgWeight + outA / 2) / outA);
}

// Writes count B, G, R, A pixels of src over the background into dst.
void compositeRowOverBackground(const uint8_t* src, uint8_t* dst, int count, ARGB background) {
    const unsigned bgA = background >> 24;
    const unsigned bgR = (background >> 16) & 0xFF;
    const unsigned bgG = (background >> 8) & 0xFF;
    const unsigned bgB = background & 0xFF;
    for (int i = 0; i < count; ++i, src += 4, dst += 4) {
        const unsigned a = src[3];
        // This is a shortcut: at alpha 255 the background weight is 0 and the formula below would
        // return the same channels.
        if (a == 255) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
            continue;
        }
        // The background shows through only where the pixel leaves room. For alpha 128 over an
        // opaque background this is (255 * 127 + 127) / 255 = 127, so outA is 255; an opaque
        // background makes every result opaque.
        const unsigned bgWeight = (bgA * (255 - a) + 127) / 255;
        const unsigned outA = a + bgWeight;
        // Both the pixel and the background's share are fully transparent here, and overChannel
        // would divide by zero.
        if (outA == 0) {
            dst[0] = dst[1] = dst[2] = dst[3] = 0;
            continue;
        }
        // With alpha 128 over opaque white, a channel of 200 becomes (200 * 128 + 255 * 127 + 127)
        // / 255 = 227. Dividing by outA keeps the result non-premultiplied.
        dst[0] = overChannel(src[0], a, bgB, bgWeight, outA);
        dst[1] = overChannel(src[1], a, bgG, bgWeight, outA);
        dst[2] = overChannel(src[2], a, bgR, bgWeight, outA);
        dst[3] = static_cast<uint8_t>(outA);
    }
}
}  // namespace

GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format, uint8_t* scan0,
                                   GpBitmap** bitmap) {
    if (bitmap == nullptr) return InvalidParameter;
    *bitmap = nullptr;
    if (width <= 0 || height <= 0) return InvalidParameter;
    if (format != PixelFormat32bppARGB) return NotImplemented;
    // This must precede the stride test, where 4 * width would overflow an int for widths above
    // 536870911.
    if (width > std::numeric_limits<int>::max() / 4) return ValueOverflow;
    // A negative stride fails here as well, so rows always run forward in memory from scan0. The
    // multiple of 4 keeps rows a whole number of pixels apart.
    if (scan0 != nullptr && (stride < 4 * width || stride % 4 != 0)) return InvalidParameter;
    auto* made = new (std::nothrow) GpBitmap;
    if (made == nullptr) return OutOfMemory;
    made->width = width;
    made->height = height;
    if (scan0 != nullptr) {
        made->stride = stride;
        made->scan0 = scan0;
    } else {
        made->stride = 4 * width;
        try {
            // Zeroed bytes mean fully transparent pixels, as alpha is 0 too.
            made->ownPixels.assign(static_cast<size_t>(made->stride) * static_cast<size_t>(height), 0);
        } catch (const std::bad_alloc&) {
            delete made;
            return OutOfMemory;
        }
        // scan0 points into the vector's storage, so ownPixels must not be resized after this.
        made->scan0 = made->ownPixels.data();
    }
    *bitmap = made;
    return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
    // GpImage has no virtual destructor, so the object must be deleted as the GpBitmap it is, or
    // ownPixels would not be freed.
    if (image == nullptr) return InvalidParameter;
    // Bitmaps are the only images this layer makes.
    delete static_cast<GpBitmap*>(image);
    return Ok;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background) {
    if (bitmap == nullptr) return InvalidParameter;
    if (hbmReturn == nullptr) return fail(bitmap, InvalidParameter);
    *hbmReturn = nullptr;
    const size_t rowBytes = 4 * static_cast<size_t>(bitmap->width);
    // Compositing goes into a temporary buffer because scan0 may be the caller's memory, which has
    // to stay unchanged. Its rows are packed, whatever the bitmap's stride.
    std::vector<uint8_t> composited;
    try {
        composited.resize(rowBytes * static_cast<size_t>(bitmap->height));
    } catch (const std::bad_alloc&) {
        return fail(bitmap, OutOfMemory);
    }
    for (int y = 0; y < bitmap->height; ++y)
        compositeRowOverBackground(bitmap->scan0 + static_cast<size_t>(y) * bitmap->stride,
                                   composited.data() + static_cast<size_t>(y) * rowBytes, bitmap->width,
                                   background);
    HBITMAP made =
        createGdiBitmap(bitmap->width, bitmap->height, composited.data(), static_cast<int32_t>(rowBytes));
    // GdipCreateBitmapFromScan0 lets only positive sizes through and the rows are packed, so null
    // here means that memory ran out.
    if (made == nullptr) return fail(bitmap, OutOfMemory);
    *hbmReturn = made;
    return Ok;
}
