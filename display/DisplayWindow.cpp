// DisplayWindow: the preview painter. The canvas starts in the panel colour, so margins
// beside a fitted picture that nothing has painted yet show the panel; canvas and
// graphics live until the painter is destroyed at the end of the job.
#include "display/DisplayWindow.h"

#include <cinttypes>
#include <cstdint>
#include <new>

#include "display/placePicture.h"
#include "display/progressText.h"
#include "input/myMovie.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/win32/WindowRect.h"
#include "toolbox/debugLog.h"

namespace {
// Paints a job's preview into the host's window: a canvas holding the fitted picture, with a line
// of text over it. The constructor sizes and fills the canvas from the window; ShowImage then
// places a picture in it, draws the canvas to the window and puts the progress text on top. The
// canvas keeps its contents between calls, so a refused picture leaves the former one on show.
// With a null window handle hWnd stays 0 and the painting calls return early, while a missing
// canvas drops only the picture and keeps the text.
constexpr ARGB kTextColor = 0xFF0000FF;
constexpr ARGB kBoxColor = 0xFF9B9B80;

// Measures the text at (20, 10), fills its box and draws it. Failures stay recorded on
// the graphics object; painting goes on.
void paintTextBox(GpGraphics* graphics, const std::u16string& text) {
    // Starting from null lets the clean-up at the end skip whatever a failed create call did not
    // make.
    GpFontFamily* family = nullptr;
    GpFont* font = nullptr;
    GpSolidFill* textBrush = nullptr;
    GpSolidFill* boxBrush = nullptr;
    GdipCreateFontFamilyFromName(u"Arial", nullptr, &family);
    GdipCreateFont(family, 16.0f, FontStyleRegular, UnitPixel, &font);
    GdipCreateSolidFill(kTextColor, &textBrush);
    GdipCreateSolidFill(kBoxColor, &boxBrush);
    const RectF layout{20.0f, 10.0f, 0.0f, 0.0f};
    RectF box{0, 0, 0, 0};
    const int length = static_cast<int>(text.size());
    // The box is filled only when its size could be measured, and before the text is drawn, since
    // it would cover the text otherwise.
    if (GdipMeasureString(graphics, text.c_str(), length, font, &layout, nullptr, &box, nullptr, nullptr) ==
        Ok)
        GdipFillRectangle(graphics, boxBrush, box.X, box.Y, box.Width, box.Height);
    GdipDrawString(graphics, text.c_str(), length, font, &layout, nullptr, textBrush);
    if (textBrush != nullptr) GdipDeleteBrush(textBrush);
    if (boxBrush != nullptr) GdipDeleteBrush(boxBrush);
    if (font != nullptr) GdipDeleteFont(font);
    if (family != nullptr) GdipDeleteFontFamily(family);
}

// Writes the lowest byte first, which gives the canvas its B, G, R, A order: 0xFF9B9B80 is stored
// as 80 9B 9B FF.
void fillCanvas(uint8_t* canvas, size_t pixels, uint32_t argb) {
    const uint8_t bgra[4] = {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                             static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)};
    for (size_t i = 0; i < pixels; ++i, canvas += 4)
        for (int k = 0; k < 4; ++k) canvas[k] = bgra[k];
}
}  // namespace

DisplayWindow::DisplayWindow(HWND window, uint32_t argb) {
    // Returning here leaves the members at their defaults; hWnd == 0 is what the other methods
    // test before they paint.
    if (window == 0) {
        debugLog("Attempting to initalize DisplayWindow() with a null window handle");
        return;
    }
    hWnd = window;
    argbValue = argb;
    bytesPerPixel = 4;
    GdipCreateFromHWND(hWnd, &graphics);
    RECT rect;
    // The canvas is two pixels smaller than the window each way because ShowImage draws it at (1,
    // 1), leaving a one-pixel border: a window of 322 x 242 gets a canvas of 320 x 240.
    if (GetWindowRect(hWnd, &rect)) {
        // A window of 1 or 2 pixels leaves no canvas.
        width = rect.right - rect.left - 2 > 0 ? rect.right - rect.left - 2 : 0;
        height = rect.bottom - rect.top - 2 > 0 ? rect.bottom - rect.top - 2 : 0;
    } else {
        debugLog("*** DisplayWindow(): cannot read the rectangle of window %lu; nothing will be painted",
                 hWnd);
    }
    if (width > 0 && height > 0) {
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        pixs = new (std::nothrow) uint8_t[pixels * 4];
        // The size goes back to 0 x 0 so that it agrees with the null canvas; ShowImage tests pixs
        // and then paints only the text.
        if (pixs == nullptr) {
            debugLog("*** DisplayWindow(): no memory for a canvas of %d x %d", width, height);
            width = 0;
            height = 0;
        } else {
            fillCanvas(pixs, pixels, argbValue);
        }
    }
    debugLog(
        "Creating a DisplayWidnow object, Window handle: %lu, argb value: %x, width: %d, height: %d, pixs: "
        "%" PRIxPTR,
        hWnd, argbValue, width, height, reinterpret_cast<uintptr_t>(pixs));
}

// Also right for an inert object or one without a canvas: graphics is tested, and delete[] accepts
// null.
DisplayWindow::~DisplayWindow() {
    if (graphics != nullptr) GdipDeleteGraphics(graphics);
    delete[] pixs;
}

void DisplayWindow::showWorkingMessage() {
    if (hWnd == 0) {
        debugLog(
            "Attemption to DisplayWindow.showWorkingMessage() without first constructing with a valid window "
            "handle");
        return;
    }
    paintTextBox(graphics, u"Working on first frame.");
}

void DisplayWindow::ShowImage(const ImageBuffer& image, int percent, int64_t frameNumber,
                              int64_t totalFrames) {
    if (hWnd == 0) {
        debugLog(
            "Attemption to DisplayWindow.ShowImage() without first constructing with a valid window handle");
        return;
    }
    if (pixs != nullptr) {
        // Only 3 and 4 byte pixels are read by placePicture. Other depths are painted yellow, so
        // their pointer and byte size need no check.
        const bool readsPixels = image.bytesPerPixel == 3 || image.bytesPerPixel == 4;
        // Widened before multiplying, as the product of three ints can pass 32 bits. A 640 x 480
        // picture of 3 bytes per pixel needs 921600 bytes.
        const int64_t needed = static_cast<int64_t>(image.width) * image.height * image.bytesPerPixel;
        // Sizes of zero or less must stop here, because fitPicture divides by the height and by
        // the resulting aspect ratio.
        if (image.width <= 0 || image.height <= 0 ||
            (readsPixels && (image.pixels == nullptr || static_cast<int64_t>(image.byteSize) < needed))) {
            debugLog(
                "*** DisplayWindow.ShowImage(): no picture to paint (%d x %d, %d bytes per pixel, %d bytes)",
                image.width, image.height, image.bytesPerPixel, image.byteSize);
        } else {
            placePicture(pixs, width, height, fitPicture(width, height, image.width, image.height),
                         image.pixels, image.width, image.height, image.bytesPerPixel);
        }
        GpBitmap* bitmap = nullptr;
        GpCachedBitmap* cached = nullptr;
        // Each step runs only if the one before succeeded; the two releases below then free
        // whatever was made, on failure too.
        if (GdipCreateBitmapFromScan0(width, height, 4 * width, PixelFormat32bppARGB, pixs, &bitmap) == Ok &&
            GdipCreateCachedBitmap(bitmap, graphics, &cached) == Ok)
            GdipDrawCachedBitmap(graphics, cached, 1, 1);
        if (cached != nullptr) GdipDeleteCachedBitmap(cached);
        if (bitmap != nullptr) GdipDisposeImage(bitmap);
    }
    // Comes after the picture, which would otherwise paint over the text.
    paintTextBox(graphics, progressText(percent, frameNumber, totalFrames));
}

void showProgress(DisplayWindow& display, int64_t frameNumber, int64_t totalFrames, const uint8_t* pixels,
                  int width, int height, int bytesPerPixel) {
    ImageBuffer image;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = bytesPerPixel;
    // Computed in 64 bits so that the range test sees the true product. A byte size of 0 makes
    // ShowImage refuse a 3 or 4 byte picture and draw the canvas as it was.
    const int64_t bytes = static_cast<int64_t>(bytesPerPixel) * width * height;
    // No working frame comes near 2 GB; one that claimed to would be refused as too small.
    image.byteSize = bytes > INT32_MAX || bytes < 0 ? 0 : static_cast<int32_t>(bytes);
    image.stride = static_cast<int32_t>(static_cast<int64_t>(bytesPerPixel) * width);
    image.pixels = pixels;
    display.ShowImage(image, progressPercent(frameNumber, totalFrames), frameNumber, totalFrames);
}

void showProgress(DisplayWindow& display, int64_t frameNumber, int64_t totalFrames, const myMovie& movie) {
    showProgress(display, frameNumber, totalFrames, movie.rgbBuffer, movie.workingW, movie.workingH,
                 movie.bytesPerPixel);
}

// Clears the window only. The canvas in pixs keeps its picture, and the next ShowImage draws it
// again.
void clearPanel(DisplayWindow& display) {
    if (display.hWnd == 0) return;
    GdipGraphicsClear(display.graphics, display.argbValue);
}
