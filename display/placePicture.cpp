// Fit and nearest-pixel copy of the preview picture.
#include "display/placePicture.h"

#include <cstring>

// Scales a picture into the preview canvas without distorting it, taking one source pixel for each
// canvas pixel. fitPicture finds the margins, and placePicture fills the area between them row by
// row, with ColumnStep choosing the source columns. A 1920 x 1080 picture in a 300 x 300 canvas
// gets yOff = trunc(65.625) = 65, so 170 rows are painted.
PictureFit fitPicture(int canvasW, int canvasH, int imageW, int imageH) {
    const double canvasAspect = static_cast<double>(canvasW) / canvasH;
    const double imageAspect = static_cast<double>(imageW) / imageH;
    PictureFit fit;
    if (imageAspect > canvasAspect)
        fit.yOff = static_cast<int>((canvasH - canvasH * canvasAspect / imageAspect) * 0.5);
    else
        fit.xOff = static_cast<int>((canvasW - canvasW * imageAspect / canvasAspect) * 0.5);
    return fit;
}

namespace {
// Walks the source columns of one canvas row: column = trunc(imageW * i / span) for
// i = 0, 1, ..., kept as quotient and remainder so that no division is made per pixel.
struct ColumnStep {
    // For imageW 10 and span 4, whole and part are both 2, and the columns come out as 0, 2, 5, 7.
    // The remainder stays below span, so one carry per step is enough.
    int column = 0;
    int remainder = 0;
    int whole;
    int part;
    int span;
    ColumnStep(int imageW, int span) : whole(imageW / span), part(imageW % span), span(span) {}
    void next() {
        column += whole;
        remainder += part;
        if (remainder >= span) {
            remainder -= span;
            ++column;
        }
    }
};

// Reverses A, R, G, B into the canvas order. The step is passed by value, so each row starts again
// at column 0.
void placeRowArgb(uint8_t* dst, int count, const uint8_t* srcRow, ColumnStep step) {
    for (int i = 0; i < count; ++i, dst += 4, step.next()) {
        const uint8_t* s = srcRow + 4 * static_cast<size_t>(step.column);
        dst[0] = s[3];
        dst[1] = s[2];
        dst[2] = s[1];
        dst[3] = s[0];
    }
}

void placeRowRgb(uint8_t* dst, int count, const uint8_t* srcRow, ColumnStep step) {
    for (int i = 0; i < count; ++i, dst += 4, step.next()) {
        const uint8_t* s = srcRow + 3 * static_cast<size_t>(step.column);
        dst[0] = s[2];
        dst[1] = s[1];
        dst[2] = s[0];
        dst[3] = 0xFF;
    }
}

void placeRowYellow(uint8_t* dst, int count) {
    static constexpr uint8_t yellow[4] = {0x00, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < count; ++i, dst += 4) std::memcpy(dst, yellow, 4);
}
}  // namespace

void placePicture(uint8_t* canvas, int canvasW, int canvasH, PictureFit fit, const uint8_t* pixels,
                  int imageW, int imageH, int bytesPerPixel) {
    const int spanW = canvasW - 2 * fit.xOff;
    const int spanH = canvasH - 2 * fit.yOff;
    // An empty area must end here, as both spans are divisors below.
    if (spanW <= 0 || spanH <= 0) return;
    const size_t sourceRowBytes = static_cast<size_t>(imageW) * (bytesPerPixel > 0 ? bytesPerPixel : 0);
    for (int y = fit.yOff; y < canvasH - fit.yOff; ++y) {
        uint8_t* dst = canvas + (static_cast<size_t>(y) * canvasW + fit.xOff) * 4;
        if (bytesPerPixel != 4 && bytesPerPixel != 3) {
            placeRowYellow(dst, spanW);
            continue;
        }
        // Exact in 64-bit integers; the same as trunc() of the quotient in doubles.
        const int row = static_cast<int>(static_cast<int64_t>(imageH) * (y - fit.yOff) / spanH);
        // y - yOff is at most spanH - 1, so row stays below imageH: with 1080 source rows and a
        // span of 170, the last row read is 1073.
        const uint8_t* srcRow = pixels + static_cast<size_t>(row) * sourceRowBytes;
        if (bytesPerPixel == 4)
            placeRowArgb(dst, spanW, srcRow, ColumnStep(imageW, spanW));
        else
            placeRowRgb(dst, spanW, srcRow, ColumnStep(imageW, spanW));
    }
}
