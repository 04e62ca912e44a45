// Cached bitmaps: a premultiplied snapshot of a bitmap, drawn into a window in one upload.
#include <new>

#include "platform/gdiplus/GdiObjects.h"

using gdiplus::fail;

namespace {
// Cairo takes premultiplied pixels; GDI+ bitmaps are not. Returns whether every pixel
// of the row is opaque (those are copied unchanged).
bool premultiplyRow(const uint8_t* src, uint8_t* dst, int count) {
    bool opaque = true;
    for (int i = 0; i < count; ++i, src += 4, dst += 4) {
        const unsigned a = src[3];
        if (a == 255) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
            continue;
        }
        opaque = false;
        // Adding 127 rounds to the nearest value instead of down: a channel of 201 at alpha 128
        // gives (25728 + 127) / 255 = 101, where plain division gives 100.
        dst[0] = static_cast<uint8_t>((src[0] * a + 127) / 255);
        dst[1] = static_cast<uint8_t>((src[1] * a + 127) / 255);
        dst[2] = static_cast<uint8_t>((src[2] * a + 127) / 255);
        dst[3] = static_cast<uint8_t>(a);
    }
    return opaque;
}
}  // namespace

GpStatus GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics, GpCachedBitmap** cachedBitmap) {
    if (bitmap == nullptr) return InvalidParameter;
    // The graphics object is only checked for null; the snapshot is built in memory, without any
    // request to its window.
    if (graphics == nullptr || cachedBitmap == nullptr) return fail(bitmap, InvalidParameter);
    *cachedBitmap = nullptr;
    auto* made = new (std::nothrow) GpCachedBitmap;
    if (made == nullptr) return fail(bitmap, OutOfMemory);
    std::unique_ptr<GpCachedBitmap> result(made);
    const int stride = 4 * bitmap->width;
    result->width = bitmap->width;
    result->height = bitmap->height;
    // Cairo draws from this memory without copying it, so it must live as long as the surface.
    // GpCachedBitmap declares pixels before surface, so the surface is destroyed first.
    result->pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(stride) * bitmap->height]);
    if (!result->pixels) return fail(bitmap, OutOfMemory);
    // The &= below still calls premultiplyRow after a row has turned out translucent; a
    // short-circuiting && would leave the later rows unwritten.
    bool opaque = true;
    for (int y = 0; y < bitmap->height; ++y)
        opaque &= premultiplyRow(bitmap->scan0 + static_cast<size_t>(y) * bitmap->stride,
                                 result->pixels.get() + static_cast<size_t>(y) * stride, bitmap->width);
    // An opaque picture goes to the server as a plain copy, without blending.
    result->surface.reset(cairo_image_surface_create_for_data(
        result->pixels.get(), opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, bitmap->width,
        bitmap->height, stride));
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked.
    if (cairo_surface_status(result->surface.get()) != CAIRO_STATUS_SUCCESS) return fail(bitmap, OutOfMemory);
    *cachedBitmap = result.release();
    return Ok;
}

GpStatus GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cachedBitmap, int x, int y) {
    if (graphics == nullptr) return InvalidParameter;
    if (cachedBitmap == nullptr) return fail(graphics, InvalidParameter);
    cairo_surface_t* image = cachedBitmap->surface.get();
    // The offset puts the picture's top left corner at (x, y). Outside the picture the source is
    // transparent, so painting the whole window changes only the area the picture covers.
    return gdiplus::paintOnWindow(graphics, "GdipDrawCachedBitmap", [=](cairo_t* cr) {
        cairo_set_source_surface(cr, image, x, y);
        cairo_paint(cr);
    });
}

GpStatus GdipDeleteCachedBitmap(GpCachedBitmap* cachedBitmap) {
    if (cachedBitmap == nullptr) return InvalidParameter;
    delete cachedBitmap;
    return Ok;
}
