// Fitting a picture into the preview canvas with its proportions kept, and the
// nearest-pixel copy into the canvas (B, G, R, A bytes, 4 * canvasW per row).
#pragma once

#include <cstdint>

struct PictureFit {
    int xOff = 0;
    int yOff = 0;
};

// The margins that centre an imageW x imageH picture in the canvas, wider pictures
// spanning the width, others the height. All sizes must be positive.
PictureFit fitPicture(int canvasW, int canvasH, int imageW, int imageH);

// Writes canvas rows yOff .. canvasH - yOff - 1, columns xOff .. canvasW - xOff - 1 from
// the nearest source pixels. Source pixels lie imageW * bytesPerPixel bytes per row: 4
// bytes A, R, G, B; 3 bytes R, G, B (painted opaque); any other size is painted opaque
// yellow and pixels are not read. Canvas pixels outside the fitted area are left alone.
void placePicture(uint8_t* canvas, int canvasW, int canvasH, PictureFit fit, const uint8_t* pixels,
                  int imageW, int imageH, int bytesPerPixel);
