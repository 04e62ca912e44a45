// Decoded 8-bit planar YUV (4:2:0, 4:2:2, 4:4:4) to ARGB32 at the picture's own size,
// for the placements that do not scale: the common case of a job, and far cheaper than
// libswscale's accurate path.
//
// Chroma is brought to every pixel by linear interpolation between the samples around
// it, at the siting the picture declares: horizontally co-sited with the even luma
// columns (MPEG-2, H.264 and the like, and the default) or centred between two columns
// (JPEG, MPEG-1), vertically for 4:2:0 centred between the two rows (the default) or
// co-sited with the even rows. Every weight is a quarter in each direction, and samples
// beyond the picture's edge repeat the edge, so the chroma of a pixel is an exact
// integer in sixteenths, which the matrix takes without rounding:
//   R = Ys + Cr * rv,  G = Ys - Cb * gu - Cr * gv,  B = Ys + Cb * bu,
// with Ys = (Y - yOffset) * yScale in 1/65536 and Cb, Cr the sixteenths less 2048, the
// coefficients in 1/4096. Each channel is rounded to nearest once, then held to 0 ... 255.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// The matrix in fixed point, from a libswscale colour-space code (SWS_CS_*) and range.
struct YuvMatrix {
    int32_t yOffset;         // 16 for limited range, 0 for full
    int32_t yScale;          // 1/65536
    int32_t rv, gu, gv, bu;  // 1/4096
};
YuvMatrix yuvMatrix(int swsColourSpace, bool fullRange);

// Whether a picture of this format converts here: 8-bit planar YUV with chroma halved
// at most once in each direction.
bool yuvToArgbSupported(AVPixelFormat format);

// A decoded picture's planes, chroma subsampling (log2, 0 or 1) and siting.
struct YuvSource {
    const uint8_t* plane[3];
    int stride[3];
    int width, height;  // of the whole picture
    int log2ChromaW, log2ChromaH;
    bool centredH, centredV;  // the chroma siting (see above)
};

// The siting a decoded picture declares; an unspecified one is co-sited horizontally
// and centred vertically, except for the full-range JPEG formats, centred both ways.
void chromaSiting(const AVFrame* picture, bool& centredH, bool& centredV);

// The planes, subsampling and siting of a decoded picture of a supported format.
YuvSource yuvSource(const AVFrame* picture);

// Scratch that one band of this width needs, in entries.
size_t yuvToArgbScratchEntries(int width);

// One band of output rows: the source rectangle's origin (x0, y0) in luma pixels, its
// width, the band's first row and row count (relative to y0), the rectangle's first
// output pixel and the output's stride. The AVX2 build runs where the processor has
// it; portable forces the other build, which gives the same bytes (the tests run both).
void yuvToArgbBand(const YuvSource& src, const YuvMatrix& m, int x0, int y0, int width, int firstRow,
                   int rows, uint8_t* dst, ptrdiff_t dstStride, int16_t* scratch, bool portable = false);
