// The GDI+ layer: bitmaps and bitmap handles, drawing into an X window, text, and the
// last status of failed calls.

// gtest before Xlib, whose macros (None, Bool) collide with it.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gdiplus/GdiBitmap.h"
#include "platform/gdiplus/GdiObjects.h"
#include "platform/gdiplus/GdiPlus.h"
#include "tests/display/xTestHost.h"
#include "tests/support/testSupport.h"

using namespace vexatest;

// Exercises the flat GDI+ calls from plain memory up to pixels read back from a real X window. The
// first tests need no display: they cover bitmaps laid over the caller's memory, their conversion
// to bitmap handles, and font creation. The GdiWindow fixture then supplies a window with a
// graphics object and a font, and its tests draw through the graphics and read the result through
// the host. Calls report a status as their return value, and failures are also kept in lastStatus
// of the object concerned, where a later success does not erase them.
TEST(GdiBitmapFromScan0, RefusesWhatItCannotHold) {
    uint8_t pixels[64] = {};
    struct Case {
        int width, height, stride;
        PixelFormat format;
        uint8_t* scan0;
        GpStatus status;
    };
    // A row of four 32-bit pixels needs 16 bytes, so a stride of 12 is refused; 18 is long enough
    // but not a multiple of 4. Two pixels need 8 bytes, so a stride of 12 leaves a gap of 4, which
    // is allowed.
    const Case cases[] = {
        {4, 4, 16, PixelFormat32bppARGB, pixels, Ok},
        {2, 2, 12, PixelFormat32bppARGB, pixels, Ok},  // rows with a gap
        {4, 4, 12, PixelFormat32bppARGB, pixels, InvalidParameter},
        {4, 4, 18, PixelFormat32bppARGB, pixels, InvalidParameter},
        {0, 4, 16, PixelFormat32bppARGB, pixels, InvalidParameter},
        {4, -1, 16, PixelFormat32bppARGB, pixels, InvalidParameter},
        {4, 4, 16, 0x21808, pixels, NotImplemented},
        {4, 4, 0, PixelFormat32bppARGB, nullptr, Ok},  // memory of its own
    };
    for (const Case& c : cases) {
        // The pointer starts as a non-null dummy, so the check for null after a failure proves
        // that the call cleared it.
        GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(1);
        EXPECT_EQ(GdipCreateBitmapFromScan0(c.width, c.height, c.stride, c.format, c.scan0, &bitmap),
                  c.status)
            << c.width << "x" << c.height << " stride " << c.stride;
        if (c.status == Ok) {
            ASSERT_NE(bitmap, nullptr);
            // Both sides are booleans: the bitmap uses the caller's memory exactly when the caller
            // passed some, without copying it.
            EXPECT_EQ(bitmap->scan0 == pixels, c.scan0 == pixels);
            EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
        } else {
            EXPECT_EQ(bitmap, nullptr);
        }
    }
    EXPECT_EQ(GdipCreateBitmapFromScan0(1, 1, 4, PixelFormat32bppARGB, pixels, nullptr), InvalidParameter);
    EXPECT_EQ(GdipDisposeImage(nullptr), InvalidParameter);
}

// The handle's pixels come out opaque. White at alpha 0x80 over the black background gives 255 *
// 128 / 255 = 0x80 in each colour byte, and a fully transparent pixel becomes the background,
// whatever colour it carried.
TEST(GdiHBitmap, CopiesOpaquePixelsAndCompositesTheRestOverTheBackground) {
    // B, G, R, A: opaque, half-transparent white, transparent; rows 12 bytes apart.
    uint8_t pixels[] = {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x55, 0x66, 0x77, 0x00,
                        0x01, 0x02, 0x03, 0xFF, 0x04, 0x05, 0x06, 0xFF, 0x07, 0x08, 0x09, 0xFF};
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(3, 2, 12, PixelFormat32bppARGB, pixels, &bitmap), Ok);
    HBITMAP handle = nullptr;
    ASSERT_EQ(GdipCreateHBITMAPFromBitmap(bitmap, &handle, 0xFF000000), Ok);
    pixels[0] = 0x99;  // the handle has its own copy
    ASSERT_EQ(GdipDisposeImage(bitmap), Ok);
    VexaBitmapInfo info{};
    ASSERT_EQ(vexaGetBitmapInfo(handle, &info), 1);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.stride, 12);
    // 24 bytes are two rows of stride 12. They are copied out before the handle is deleted.
    const std::vector<uint8_t> got(info.pixels, info.pixels + 24);
    const std::vector<uint8_t> want = {0x10, 0x20, 0x30, 0xFF, 0x80, 0x80, 0x80, 0xFF,
                                       0x00, 0x00, 0x00, 0xFF, 0x01, 0x02, 0x03, 0xFF,
                                       0x04, 0x05, 0x06, 0xFF, 0x07, 0x08, 0x09, 0xFF};
    EXPECT_EQ(got, want);
    vexaDeleteBitmap(handle);

    EXPECT_EQ(GdipCreateHBITMAPFromBitmap(nullptr, &handle, 0), InvalidParameter);
    ASSERT_EQ(GdipCreateBitmapFromScan0(1, 1, 4, PixelFormat32bppARGB, pixels, &bitmap), Ok);
    EXPECT_EQ(GdipCreateHBITMAPFromBitmap(bitmap, nullptr, 0), InvalidParameter);
    EXPECT_EQ(bitmap->lastStatus, InvalidParameter);  // recorded on the bitmap
    GdipDisposeImage(bitmap);
}

TEST(GdiText, FontsAreMadeFromTheirFamilyAndChecked) {
    GpFontFamily* family = nullptr;
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"", nullptr, &family), FontFamilyNotFound);
    EXPECT_EQ(family, nullptr);
    // A font collection other than null is refused, so the dummy pointer is a parameter error even
    // with a valid family name.
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"Arial", reinterpret_cast<void*>(1), &family), InvalidParameter);
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    GpFont* font = nullptr;
    // Size, unit and family are checked separately: a size of zero, an unknown unit and a null
    // family each fail while the other arguments are valid.
    EXPECT_EQ(GdipCreateFont(family, 0.0f, FontStyleRegular, UnitPixel, &font), InvalidParameter);
    EXPECT_EQ(GdipCreateFont(family, 16.0f, FontStyleRegular, 42, &font), InvalidParameter);
    EXPECT_EQ(GdipCreateFont(nullptr, 16.0f, FontStyleRegular, UnitPixel, &font), InvalidParameter);
    ASSERT_EQ(GdipCreateFont(family, 16.0f, FontStyleRegular, UnitPixel, &font), Ok);
    EXPECT_FLOAT_EQ(font->pixelSize, 16.0f);
    GpFont* points = nullptr;
    ASSERT_EQ(GdipCreateFont(family, 12.0f, FontStyleRegular, UnitPoint, &points), Ok);
    // A point is 1/72 inch, so 12 * 96 / 72 = 16 pixels, the same size as the font made in pixels
    // above.
    EXPECT_FLOAT_EQ(points->pixelSize, 16.0f);  // 12 pt at 96 dpi
    const RectF layout{20, 10, 0, 0};
    RectF box{};
    EXPECT_EQ(GdipMeasureString(nullptr, u"x", -1, font, &layout, nullptr, &box, nullptr, nullptr),
              InvalidParameter);
    GdipDeleteFont(points);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
    EXPECT_EQ(GdipDeleteFont(nullptr), InvalidParameter);
    EXPECT_EQ(GdipDeleteFontFamily(nullptr), InvalidParameter);
    EXPECT_EQ(GdipDeleteBrush(nullptr), InvalidParameter);
}

// The width limits in TextIsMeasuredAndDrawnInsideItsBox assume Arial's metrics, so this test
// tells a missing substitute font apart from an error in measuring.
TEST(GdiText, ArialResolvesToAMetricCompatibleFont) {
    if (run("command -v fc-match >/dev/null") != 0) GTEST_SKIP() << "fc-match is not installed";
    EXPECT_EQ(capture("fc-match -f '%{family[0]}' Arial"), "Liberation Sans")
        << "is fonts-liberation2 installed?";
}

namespace {
// Gives each test a 200 by 100 window, a graphics object bound to it and a 16 pixel font. The host
// is a member, so it outlives TearDown and its window is still there when the graphics is deleted,
// unless a test destroyed it.
class GdiWindow : public testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp at once and leaves the pointers null. TearDown still runs
        // after that, or after a failed ASSERT, which is why it tests each pointer first.
        if (!host.ready()) GTEST_SKIP() << host.whyNotReady();
        window = host.makeWindow(200, 100, 0xFF00FF);
        ASSERT_EQ(GdipCreateFromHWND(window, &graphics), Ok);
        ASSERT_NE(graphics, nullptr);
        ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
        ASSERT_EQ(GdipCreateFont(family, 16.0f, FontStyleRegular, UnitPixel, &font), Ok);
    }
    void TearDown() override {
        if (font != nullptr) GdipDeleteFont(font);
        if (family != nullptr) GdipDeleteFontFamily(family);
        if (graphics != nullptr) GdipDeleteGraphics(graphics);
    }
    // Measures text from the point (20, 10). The layout's zero width and height mean no limit, so
    // the string does not wrap and all of its characters must fit. A length of -1 means that the
    // text ends at its terminator.
    RectF measure(const char16_t* text) {
        const RectF layout{20, 10, 0, 0};
        RectF box{};
        // Starting at -1, which no string length can equal, makes the check fail if the call never
        // sets the count.
        int fitted = -1;
        int lines = -1;
        EXPECT_EQ(GdipMeasureString(graphics, text, -1, font, &layout, nullptr, &box, &fitted, &lines), Ok);
        EXPECT_EQ(fitted, static_cast<int>(std::char_traits<char16_t>::length(text)));
        return box;
    }
    XTestHost host;
    Window window = 0;
    GpGraphics* graphics = nullptr;
    GpFontFamily* family = nullptr;
    GpFont* font = nullptr;
};
}  // namespace

TEST_F(GdiWindow, ClearFillAndCachedBitmapsReachTheWindow) {
    EXPECT_EQ(GdipGraphicsClear(graphics, 0xFF112233), Ok);
    EXPECT_EQ(host.pixel(window, 0, 0), 0x112233u);
    EXPECT_EQ(host.pixel(window, 199, 99), 0x112233u);

    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF9B9B80, &brush), Ok);
    // The rectangle spans x 10 to 30.5 and y 10 to 15.5. Pixel (29, 14) lies wholly inside it,
    // while columns 9 and 32 and row 9 lie outside. The partly covered edge is not checked, as its
    // shade depends on how it is drawn.
    EXPECT_EQ(GdipFillRectangle(graphics, brush, 10.0f, 10.0f, 20.5f, 5.5f), Ok);
    EXPECT_EQ(host.pixel(window, 10, 10), 0x9B9B80u);
    EXPECT_EQ(host.pixel(window, 29, 14), 0x9B9B80u);
    EXPECT_EQ(host.pixel(window, 9, 10), 0x112233u);
    EXPECT_EQ(host.pixel(window, 10, 9), 0x112233u);
    EXPECT_EQ(host.pixel(window, 32, 10), 0x112233u);
    GdipDeleteBrush(brush);

    // 2 x 2 at (50, 50): opaque red, opaque green, half-transparent white, transparent.
    uint8_t pixels[] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                        0xFF, 0xFF, 0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0x00};
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, pixels, &bitmap), Ok);
    GpCachedBitmap* cached = nullptr;
    ASSERT_EQ(GdipCreateCachedBitmap(bitmap, graphics, &cached), Ok);
    // Index 2 is the red byte of the first pixel, in B, G, R, A order; the window must still show
    // full red at (50, 50).
    pixels[2] = 0;  // a snapshot: later changes are not drawn
    EXPECT_EQ(GdipDrawCachedBitmap(graphics, cached, 50, 50), Ok);
    EXPECT_EQ(host.pixel(window, 50, 50), 0xFF0000u);
    EXPECT_EQ(host.pixel(window, 51, 50), 0x00FF00u);
    const uint32_t half = host.pixel(window, 50, 51);  // white over 0x112233 at alpha 128
    // Red works out at (255 * 128 + 17 * 127) / 255 = 136 and blue, over 0x33, at 153. The margin
    // of 2 allows for different rounding in the blend.
    EXPECT_NEAR(static_cast<int>(half >> 16), (0xFF * 128 + 0x11 * 127) / 255, 2);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), (0xFF * 128 + 0x33 * 127) / 255, 2);
    EXPECT_EQ(host.pixel(window, 51, 51), 0x112233u);
    EXPECT_EQ(host.pixel(window, 52, 50), 0x112233u);
    GdipDeleteCachedBitmap(cached);
    GdipDisposeImage(bitmap);
    // Since a success does not clear an earlier failure, this one check covers the earlier calls
    // on this graphics object.
    EXPECT_EQ(graphics->lastStatus, Ok);
}

TEST_F(GdiWindow, TextIsMeasuredAndDrawnInsideItsBox) {
    const RectF box = measure(u"Working on first frame.");
    EXPECT_EQ(box.X, 20.0f);
    EXPECT_EQ(box.Y, 10.0f);
    EXPECT_GT(box.Width, 150.0f);  // about 165 px in a 16 px Arial
    EXPECT_LT(box.Width, 190.0f);
    EXPECT_GT(box.Height, 16.0f);
    EXPECT_LT(box.Height, 20.0f);
    EXPECT_GT(measure(u"Working on first frame. Longer").Width, box.Width);

    // A white background and pure blue text sort the pixels into three groups: background, fully
    // covered glyph interior, and the mixed shades of the edges.
    GdipGraphicsClear(graphics, 0xFFFFFFFF);
    GpSolidFill* blue = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF0000FF, &blue), Ok);
    const RectF layout{20, 10, 0, 0};
    EXPECT_EQ(GdipDrawString(graphics, u"Working on first frame.", -1, font, &layout, nullptr, blue), Ok);
    GdipDeleteBrush(blue);
    const auto pixels = host.grab(window, 200, 100);
    int fullBlue = 0;
    int outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint32_t p = pixels[y * 200 + x];
            // The box is half open, so its right and bottom limits do not count as inside. A pixel
            // out there that is not white means that drawing spilled past the measured box.
            const bool inBox = x >= box.X && x < box.X + box.Width && y >= box.Y && y < box.Y + box.Height;
            fullBlue += p == 0x0000FFu;
            outside += !inBox && p != 0xFFFFFFu;
        }
    EXPECT_GT(fullBlue, 20);
    EXPECT_EQ(outside, 0);
    // Anti-aliased: edges of the glyphs hold mixed shades.
    int shades = 0;
    for (uint32_t p : pixels) shades += p != 0xFFFFFFu && p != 0x0000FFu;
    EXPECT_GT(shades, 20);
}

// Null arguments give InvalidParameter, and with a graphics object at hand the failure is stored
// there too. With a null graphics there is nowhere to store it, so the return value is all the
// caller gets.
TEST_F(GdiWindow, FailuresAreRecordedAsTheLastStatus) {
    const RectF layout{0, 0, 0, 0};
    EXPECT_EQ(GdipFillRectangle(graphics, nullptr, 0, 0, 1, 1), InvalidParameter);
    EXPECT_EQ(graphics->lastStatus, InvalidParameter);
    EXPECT_EQ(GdipGraphicsClear(graphics, 0xFF000000), Ok);
    EXPECT_EQ(graphics->lastStatus, InvalidParameter);  // success leaves the last failure
    EXPECT_EQ(GdipDrawString(graphics, u"x", -1, font, &layout, nullptr, nullptr), InvalidParameter);
    EXPECT_EQ(GdipDrawCachedBitmap(graphics, nullptr, 0, 0), InvalidParameter);
    EXPECT_EQ(GdipCreateCachedBitmap(nullptr, graphics, nullptr), InvalidParameter);
    EXPECT_EQ(GdipGraphicsClear(nullptr, 0), InvalidParameter);

    GpGraphics* none = reinterpret_cast<GpGraphics*>(1);
    EXPECT_EQ(GdipCreateFromHWND(0, &none), InvalidParameter);
    EXPECT_EQ(none, nullptr);
    // A zero window is rejected as a parameter, whereas a non-zero id that names no window yields
    // Win32Error. Both set the output to null.
    EXPECT_EQ(GdipCreateFromHWND(0x3FFFFFF, &none), Win32Error);
    EXPECT_EQ(none, nullptr);
}

namespace {
int g_hostErrors = 0;
// Xlib takes a plain function pointer, which cannot carry state, so the count is a global. Xlib
// ignores the returned value.
int hostErrorHandler(Display*, XErrorEvent*) {
    ++g_hostErrors;
    return 0;
}
}  // namespace

TEST_F(GdiWindow, AGoneWindowIsTrappedAndTheHostsHandlerKept) {
    // The error handler is shared by the whole process. Installing the test's own before the
    // window goes shows whether the drawing calls let an error through to it.
    XSetErrorHandler(&hostErrorHandler);
    host.destroyWindow(window);
    EXPECT_EQ(GdipGraphicsClear(graphics, 0xFF000000), Win32Error);
    // Once lost is set, the graphics keeps failing with Win32Error, as the fill below shows, but
    // it can still be deleted normally.
    EXPECT_TRUE(graphics->lost);
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF00FF00, &brush);
    EXPECT_EQ(GdipFillRectangle(graphics, brush, 0, 0, 5, 5), Win32Error);
    GdipDeleteBrush(brush);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
    // Stops TearDown from deleting the graphics a second time.
    graphics = nullptr;
    EXPECT_EQ(g_hostErrors, 0);
    // The host's own errors still reach the host's handler.
    XMapWindow(host.display(), window);
    // Xlib buffers requests and errors arrive later, so the sync forces the failed mapping of the
    // destroyed window to be reported before the count is read.
    XSync(host.display(), False);
    EXPECT_EQ(g_hostErrors, 1);
    // XSetErrorHandler returns the handler it replaces, which proves the test's own was still
    // installed; passing null restores Xlib's default for later tests.
    EXPECT_EQ(XSetErrorHandler(nullptr), &hostErrorHandler);
}
