// Solid brushes.
#include <new>

#include "platform/gdiplus/GdiObjects.h"

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
    if (brush == nullptr) return InvalidParameter;
    *brush = new (std::nothrow) GpSolidFill;
    if (*brush == nullptr) return OutOfMemory;
    (*brush)->color = color;
    return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
    if (brush == nullptr) return InvalidParameter;
    // Solid fills are the only brushes this layer makes.
    delete static_cast<GpSolidFill*>(brush);
    return Ok;
}
