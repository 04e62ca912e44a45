// The objects behind the GDI+ handles, for the layer's own files and its tests.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlus.h"
#include "platform/win32/XConnection.h"

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct CairoScaledFontDeleter {
    void operator()(cairo_scaled_font_t* font) const { cairo_scaled_font_destroy(font); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, CairoScaledFontDeleter>;

struct GpCachedBitmap {
    GpStatus lastStatus = Ok;
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t[]> pixels;  // premultiplied, 4 * width bytes per row
    CairoSurfacePtr surface;            // RGB24 when every pixel is opaque, else ARGB32
};

struct GpGraphics {
    GpStatus lastStatus = Ok;
    HWND window = 0;
    int width = 0;
    int height = 0;
    // Set when the window or the connection is gone; later calls send nothing.
    bool lost = false;
    bool errorReported = false;  // one log line per graphics object, not one per frame
    // Members in this order so that the surface goes before its display connection.
    std::unique_ptr<x11::XConnection> connection;
    CairoSurfacePtr surface;
    CairoPtr cr;
};

struct GpFontFamily {
    GpStatus lastStatus = Ok;
    std::string name;  // UTF-8
};

struct GpFont {
    GpStatus lastStatus = Ok;
    std::string family;
    float pixelSize = 0;
    int style = FontStyleRegular;
    CairoScaledFontPtr scaledFont;
};

namespace gdiplus {
// Records a failure on the object it concerns (if any) and passes it on.
template <typename Object>
GpStatus fail(Object* object, GpStatus status) {
    if (object != nullptr) object->lastStatus = status;
    return status;
}

inline void setSourceArgb(cairo_t* cr, ARGB color) {
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, (color >> 24) / 255.0);
}
}  // namespace gdiplus

namespace gdiplus {
// Ends a drawing call on a window: flushes it to the server, collects its X errors and
// records them. A window or connection that is gone marks the graphics lost.
GpStatus finishPaint(GpGraphics* graphics, x11::XErrorTrap& trap, const char* operation);

// Runs draw(cr) on the window's Cairo context with the X errors trapped.
template <typename Draw>
GpStatus paintOnWindow(GpGraphics* graphics, const char* operation, Draw&& draw) {
    if (graphics == nullptr) return InvalidParameter;
    if (graphics->lost) return fail(graphics, Win32Error);
    x11::XErrorTrap trap(*graphics->connection);
    cairo_t* cr = graphics->cr.get();
    cairo_save(cr);
    draw(cr);
    cairo_restore(cr);
    return finishPaint(graphics, trap, operation);
}
}  // namespace gdiplus
