// Graphics objects for X11 windows: creation over a Cairo Xlib surface, clearing,
// filled rectangles, and the error handling that every drawing call shares.
#include <cairo-xlib.h>

#include <cmath>
#include <new>

#include "platform/gdiplus/GdiObjects.h"
#include "toolbox/debugLog.h"

namespace gdiplus {

GpStatus finishPaint(GpGraphics* graphics, x11::XErrorTrap& trap, const char* operation) {
    // Cairo may still hold drawing back. It has to go out before the sync, or its errors would
    // arrive when this trap no longer collects them.
    cairo_surface_flush(graphics->surface.get());
    const int error = trap.sync();
    if (error != 0) {
        const bool gone = x11::isMissingDrawable(error);
        // The first error is logged, and one more line is allowed if a later error shows that the
        // window is gone. After that lost is set, and paintOnWindow returns before it draws.
        if (!graphics->errorReported || (gone && !graphics->lost)) {
            if (error == x11::XErrorTrap::kConnectionLost)
                debugLog(
                    "!!! Preview window %lu: the X display connection was lost in %s; it is no longer "
                    "painted",
                    graphics->window, operation);
            else if (gone)
                debugLog(
                    "!!! Preview window %lu: the window is gone (X error %d in %s); it is no longer painted",
                    graphics->window, error, operation);
            else
                debugLog("!!! Preview window %lu: X error %d in %s", graphics->window, error, operation);
            graphics->errorReported = true;
        }
        if (gone) graphics->lost = true;
        return fail(graphics, Win32Error);
    }
    // A Cairo context keeps its first error, so once this fails, later drawing calls on the same
    // graphics object fail too.
    if (cairo_status(graphics->cr.get()) != CAIRO_STATUS_SUCCESS) return fail(graphics, GenericError);
    return Ok;
}

}  // namespace gdiplus

using gdiplus::fail;

GpStatus GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics) {
    if (graphics == nullptr) return InvalidParameter;
    *graphics = nullptr;
    if (hwnd == 0) return InvalidParameter;
    auto connection = x11::XConnection::open();
    if (!connection) {
        debugLog("*** GdipCreateFromHWND: no X display can be opened for window %lu", hwnd);
        return Win32Error;
    }
    XWindowAttributes attributes{};
    {
        // Xlib's default error handler ends the process, so a bad window id must be met with a
        // trap in place. The block ends the trap before the next one is set.
        x11::XErrorTrap trap(*connection);
        const bool found = XGetWindowAttributes(connection->display(), hwnd, &attributes) != 0;
        if (trap.sync() != 0 || !found) {
            debugLog("*** GdipCreateFromHWND: there is no window %lu on the X display", hwnd);
            return Win32Error;
        }
    }
    auto* made = new (std::nothrow) GpGraphics;
    if (made == nullptr) return OutOfMemory;
    std::unique_ptr<GpGraphics> result(made);
    result->window = hwnd;
    result->width = attributes.width;
    result->height = attributes.height;
    {
        x11::XErrorTrap trap(*connection);
        // Cairo needs the window's visual and size up front, which is why the attributes are
        // fetched first.
        result->surface.reset(cairo_xlib_surface_create(connection->display(), hwnd, attributes.visual,
                                                        attributes.width, attributes.height));
        result->cr.reset(cairo_create(result->surface.get()));
        trap.sync();
    }
    // The graphics object must own its connection before the status check, because
    // GdipDeleteGraphics sets its trap only when there is one. Moving the pointer leaves the
    // connection at the same address, so the surface can go on using its display.
    result->connection = std::move(connection);
    if (cairo_status(result->cr.get()) != CAIRO_STATUS_SUCCESS) {
        debugLog("*** GdipCreateFromHWND: Cairo cannot draw into window %lu", hwnd);
        // Going through GdipDeleteGraphics releases the surface with X errors trapped, which the
        // plain delete of the unique_ptr would not do.
        GdipDeleteGraphics(result.release());
        return GenericError;
    }
    *graphics = result.release();
    return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    if (graphics == nullptr) return InvalidParameter;
    if (graphics->connection) {
        // Releasing the surface sends requests too; a gone window must not end the process.
        x11::XErrorTrap trap(*graphics->connection);
        // The context holds a reference to the surface, so it goes first; otherwise resetting the
        // surface would not yet free it. The sync then collects errors from these requests while
        // the trap stands and the connection is still open.
        graphics->cr.reset();
        graphics->surface.reset();
        trap.sync();
    }
    delete graphics;
    return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
    return gdiplus::paintOnWindow(graphics, "GdipGraphicsClear", [color](cairo_t* cr) {
        // SOURCE replaces the pixels instead of blending, so a colour with alpha below 255 also
        // wipes what was there. The restore in paintOnWindow brings the operator back for later
        // calls.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        gdiplus::setSourceArgb(cr, color);
        cairo_paint(cr);
    });
}

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, float x, float y, float width,
                           float height) {
    if (graphics == nullptr) return InvalidParameter;
    if (brush == nullptr) return fail(graphics, InvalidParameter);
    // These tests come before the size check because NaN <= 0 is false, so a NaN size would get
    // past it.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return fail(graphics, InvalidParameter);
    if (width <= 0 || height <= 0) return Ok;  // an empty rectangle fills nothing
    const ARGB color = brush->color;
    return gdiplus::paintOnWindow(graphics, "GdipFillRectangle", [=](cairo_t* cr) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        // The operator here is still Cairo's default, which blends: 0x80FF0000 lays red at alpha
        // 128 / 255, about half, over the window.
        gdiplus::setSourceArgb(cr, color);
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
    });
}
