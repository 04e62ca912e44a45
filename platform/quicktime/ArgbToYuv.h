// ARGB32 pixels (bytes A, R, G, B; full-range RGB) into BT.709 limited-range Y'CbCr
// planes, 4:4:4 or 4:2:0, in integer arithmetic that gives the same bytes on every
// build and in any split of the rows.
//
// The colour: with Kr = 0.2126, Kb = 0.0722, Kg = 1 - Kr - Kb and Y' = Kr R + Kg G + Kb B,
//   Y  = 16  + 219 Y' / 255
//   Cb = 128 + 224 (B - Y') / (2 (1 - Kb)) / 255
//   Cr = 128 + 224 (R - Y') / (2 (1 - Kr)) / 255
// Each is a sum of R, G and B times a coefficient, taken in 16 fractional bits and
// rounded to nearest (the chroma G coefficient is minus the sum of the other two, so a
// grey has 128 exactly). The result is rounded to nearest once, then clamped to 16..235
// for Y and 16..240 for Cb and Cr; it lies within 0.51 of the exact value.
//
// 4:2:0 chroma is sited at the centre of its 2 x 2 pixels (as in JPEG and MPEG-1, and
// as libswscale averages them): a chroma sample is the mean of R, G and B over columns
// 2c and 2c + 1 of its two rows, four weights summing to 4, one rounding at the end. A
// last column or row without a partner pairs with itself. (Readers that turn 4:2:0 into
// RGB without regard to the stream's siting, as ffmpeg's conversion does by default,
// take each sample for its 2 x 2 pixels: a sample sited on the even columns, as in
// MPEG-2, reads half a pixel off there, which cost 0.7 dB on the true composites of the
// keying-quality plates.)
//
// Fitted luma (Luma::Fitted, 4:2:0 only): a reader gives a pixel the chroma of its
// sample, or one blended with the neighbouring samples; where the colour changes within
// a 2 x 2 block that chroma is not the pixel's own, and the RGB it rebuilds is off in
// all three channels. Y can take up most of that error: with the chroma c that a reader
// rebuilds at the pixel, the Y that brings R, G and B closest (least squares, equal
// weights) is
//   Y = 16 + 219 / 255 * ((R + G + B) / 3 - (dR(c) + dG(c) + dB(c)) / 3)
// where dR, dG, dB are what c adds to each channel in the BT.709 inverse. The sum is
//   (dR + dG + dB) = 255 / 224 * (2 (1 - Kb) (Kg - Kb) / Kg * (Cb - 128)
//                               + 2 (1 - Kr) (Kg - Kr) / Kg * (Cr - 128)).
// c is taken halfway between the two ways readers rebuild it: the sample itself (as
// ffmpeg's conversion does) and the bilinear blend of the sample with its neighbours
// across, down and diagonally (3/4 and 1/4 each way, as interpolating readers do), so
// weights 25, 3, 3 and 1 over 32, the neighbours on the pixel's own side of the sample
// (the edge sample itself where there is none). Written losslessly, a true composite of
// the keying-quality plates reads 0.26 to 0.28 dB closer to the picture than with each
// pixel's own Y through either reader and through swscale's bicubic one. A grey block
// keeps its own Y. The written chroma is the same in both modes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace argbyuv {

// The coefficients in 16 fractional bits.
constexpr int kFractionBits = 16;
constexpr int32_t fixedPoint(double v) { return int32_t(v * (1 << kFractionBits) + (v < 0 ? -0.5 : 0.5)); }
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
constexpr int32_t kYR = fixedPoint(219 * kKr / 255), kYG = fixedPoint(219 * kKg / 255),
                  kYB = fixedPoint(219 * kKb / 255);
constexpr int32_t kCbR = fixedPoint(-224 * kKr / (2 * (1 - kKb)) / 255), kCbB = fixedPoint(224.0 / 2 / 255),
                  kCbG = -kCbR - kCbB;
constexpr int32_t kCrR = fixedPoint(224.0 / 2 / 255), kCrB = fixedPoint(-224 * kKb / (2 * (1 - kKr)) / 255),
                  kCrG = -kCrR - kCrB;

// Fitted luma: Y = (kFitRgb (R + G + B) - kFitCb dCb - kFitCr dCr + offset) >> kFitBits,
// where dCb and dCr are 32 (the weights' sum) times the rebuilt Cb - 128 and Cr - 128.
constexpr int kFitWeightBits = 5;
constexpr int kFitBits = kFractionBits + kFitWeightBits;
constexpr int32_t kFitRgb = int32_t(219.0 / 255 / 3 * (1 << kFitBits) + 0.5);
constexpr int32_t kFitCb = fixedPoint(219.0 / 224 / 3 * 2 * (1 - kKb) * (kKg - kKb) / kKg);
constexpr int32_t kFitCr = fixedPoint(219.0 / 224 / 3 * 2 * (1 - kKr) * (kKg - kKr) / kKg);

constexpr uint8_t clampTo(int32_t v, int32_t low, int32_t high) {
    v = v < low ? low : v;
    return uint8_t(v > high ? high : v);
}

// One pixel's values from R, G and B times weight (1 for a pixel, 4 for the sum of a
// 4:2:0 chroma sample's pixels); weightBits is log2 of the weight. With the G
// coefficient minus the other two, chroma takes two products: the same sum exactly.
constexpr uint8_t lumaOf(int32_t r, int32_t g, int32_t b) {
    constexpr int32_t offset = (16 << kFractionBits) + (1 << (kFractionBits - 1));
    return clampTo((kYR * r + kYG * g + kYB * b + offset) >> kFractionBits, 16, 235);
}
template <int weightBits = 0>
constexpr uint8_t cbOf(int32_t r, int32_t g, int32_t b) {
    constexpr int shift = kFractionBits + weightBits;
    constexpr int32_t offset = (128 << shift) + (1 << (shift - 1));
    return clampTo((kCbR * (r - g) + kCbB * (b - g) + offset) >> shift, 16, 240);
}
template <int weightBits = 0>
constexpr uint8_t crOf(int32_t r, int32_t g, int32_t b) {
    constexpr int shift = kFractionBits + weightBits;
    constexpr int32_t offset = (128 << shift) + (1 << (shift - 1));
    return clampTo((kCrR * (r - g) + kCrB * (b - g) + offset) >> shift, 16, 240);
}

// Which build of the row kernels runs: AVX2 where the processor has it. Both give the
// same bytes; the tests run both.
enum class Build { Portable, Avx2 };
Build machineBuild();

// One row of width pixels: Y of every pixel.
void lumaRow(const uint8_t* argb, int width, uint8_t* y, Build build = machineBuild());
// One row, 4:4:4: Cb and Cr of every pixel.
void chroma444Row(const uint8_t* argb, int width, uint8_t* cb, uint8_t* cr, Build build = machineBuild());
// The (width + 1) / 2 chroma samples of the row pair top and bottom (the same row for a
// last row without a partner).
void chroma420Row(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* cb, uint8_t* cr,
                  Build build = machineBuild());

enum class Layout { Yuv420, Yuv444 };
// Y from the pixel's own colour, or fitted to the rebuilt chroma (4:2:0 only; 4:4:4
// keeps its own).
enum class Luma { Own, Fitted };

// The planes written: Y, Cb, Cr, each with its bytes per row.
struct Planes {
    uint8_t* data[3];
    ptrdiff_t linesize[3];
};

// Rows firstRow ... endRow - 1 of a width x height picture whose source rows lie stride
// bytes apart. For 4:2:0 a band starts on an even row and ends on an even row or at the
// height, and writes the chroma rows of its row pairs. Fitted luma also reads the source
// rows of the row pairs on either side; the bytes do not depend on how the rows are
// split into bands.
void convertRows(const uint8_t* argb, ptrdiff_t stride, int width, int height, Layout layout,
                 const Planes& out, int firstRow, int endRow, Build build = machineBuild(),
                 Luma luma = Luma::Own);

}  // namespace argbyuv
