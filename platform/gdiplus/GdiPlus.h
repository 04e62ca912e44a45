// The GDI+ flat API that the preview painter, the panel clear and the first-frame bitmap
// use, over Cairo: bitmaps are image surfaces, a graphics object for a window draws into
// it through a Cairo Xlib surface on a display connection of its own, text is Cairo's
// through fontconfig ("Arial" resolves to a metric-compatible Liberation Sans).
//
// Every call returns its status; a failed call on an object is also recorded as that
// object's last status. Colours are ARGB values 0xAARRGGBB, not premultiplied.
#pragma once

#include <cstdint>
#include <vector>

#include "Vexa_Toolbox.h"

enum GpStatus {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20
};

using ARGB = uint32_t;
using PixelFormat = int32_t;
// 4 bytes per pixel in memory order B, G, R, A (ARGB as a little-endian 32-bit value).
inline constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;

// Font styles (bits) and units.
inline constexpr int FontStyleRegular = 0;
inline constexpr int FontStyleBold = 1;
inline constexpr int FontStyleItalic = 2;
inline constexpr int FontStyleUnderline = 4;
inline constexpr int FontStyleStrikeout = 8;
inline constexpr int UnitWorld = 0;
inline constexpr int UnitDisplay = 1;
inline constexpr int UnitPixel = 2;
inline constexpr int UnitPoint = 3;
inline constexpr int UnitInch = 4;
inline constexpr int UnitDocument = 5;
inline constexpr int UnitMillimeter = 6;

struct GpGraphics;
struct GpCachedBitmap;
struct GpFontFamily;
struct GpFont;
struct GpStringFormat;

// Images and brushes are defined here so that a bitmap passes where an image is taken
// and a solid fill where a brush is; the other objects are opaque.
struct GpImage {
    GpStatus lastStatus = Ok;
};

struct GpBitmap : GpImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    uint8_t* scan0 = nullptr;  // the caller's memory, or ownPixels
    std::vector<uint8_t> ownPixels;
};

struct GpBrush {
    GpStatus lastStatus = Ok;
    ARGB color = 0;
};

struct GpSolidFill : GpBrush {};

struct RectF {
    float X, Y, Width, Height;
};

// Bitmaps. A bitmap made over caller memory (scan0 not null) uses that memory, which
// must outlive it; with scan0 null it has zeroed memory of its own. Only
// PixelFormat32bppARGB exists here. Pixels that are not opaque are drawn with their
// alpha (they are premultiplied when a cached bitmap is made of them).
GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format, uint8_t* scan0,
                                   GpBitmap** bitmap);
// A bitmap handle with its own copy of the pixels, composited over background (opaque
// pixels come out unchanged). The handle belongs to the caller.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background);
GpStatus GdipDisposeImage(GpImage* image);

// Graphics for an X11 window, drawn immediately (each call is flushed to the server).
// Fails for window 0, a window that does not exist, or no display.
GpStatus GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);

// A cached bitmap is a snapshot of the bitmap's pixels, ready to draw.
GpStatus GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics, GpCachedBitmap** cachedBitmap);
GpStatus GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cachedBitmap, int x, int y);
GpStatus GdipDeleteCachedBitmap(GpCachedBitmap* cachedBitmap);

// Text. fontCollection must be null (the system's fonts). The layout rectangle gives the
// text's origin; text is laid out on one line and is neither wrapped nor clipped.
GpStatus GdipCreateFontFamilyFromName(const char16_t* name, void* fontCollection, GpFontFamily** fontFamily);
GpStatus GdipDeleteFontFamily(GpFontFamily* fontFamily);
GpStatus GdipCreateFont(const GpFontFamily* fontFamily, float emSize, int style, int unit, GpFont** font);
GpStatus GdipDeleteFont(GpFont* font);
GpStatus GdipMeasureString(GpGraphics* graphics, const char16_t* string, int length, const GpFont* font,
                           const RectF* layoutRect, const GpStringFormat* stringFormat, RectF* boundingBox,
                           int* codepointsFitted, int* linesFilled);
GpStatus GdipDrawString(GpGraphics* graphics, const char16_t* string, int length, const GpFont* font,
                        const RectF* layoutRect, const GpStringFormat* stringFormat, const GpBrush* brush);

// Brushes and filled rectangles (not anti-aliased, as GDI+ fills by default).
GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus GdipDeleteBrush(GpBrush* brush);
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, float x, float y, float width, float height);
