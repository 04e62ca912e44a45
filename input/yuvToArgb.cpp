// 8-bit planar YUV to ARGB32 without scaling: interpolated chroma, fixed-point matrix.
#include "input/yuvToArgb.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/ffmpeg/declaredValue.h"

namespace {

struct LumaWeights {
    double kr, kb;
};

LumaWeights lumaWeights(int swsColourSpace) {
    switch (swsColourSpace) {
        case SWS_CS_ITU709:
            return {0.2126, 0.0722};
        case SWS_CS_FCC:
            return {0.30, 0.11};
        case SWS_CS_SMPTE240M:
            return {0.212, 0.087};
        case SWS_CS_BT2020:
            return {0.2627, 0.0593};
        default:  // BT.601 (SMPTE 170M, BT.470 BG)
            return {0.299, 0.114};
    }
}

int32_t fixed(double value, double one) { return static_cast<int32_t>(std::lround(value * one)); }

// Scratch entries per band: the vertically weighted chroma rows over the chroma columns
// the band needs, and the same brought to every luma column.
size_t scratchEntries(int width) { return 4 * (static_cast<size_t>(width) + 8); }

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Four output bytes stored as one word; the output is a byte buffer of any alignment.
using PixelWord = uint32_t __attribute__((may_alias, aligned(1)));

// One output row from the luma row and the chroma in sixteenths (already less 2048).
[[gnu::always_inline]] inline void matrixRow(const uint8_t* __restrict luma, const int16_t* __restrict cb,
                                             const int16_t* __restrict cr, int width, const YuvMatrix& m,
                                             uint8_t* __restrict out) {
    const int32_t yOffset = m.yOffset, yScale = m.yScale, rv = m.rv, gu = m.gu, gv = m.gv, bu = m.bu;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    auto* words = reinterpret_cast<PixelWord*>(out);
    for (int i = 0; i < width; ++i) {
        const int32_t ys = (int32_t{luma[i]} - yOffset) * yScale + 32768;
        const int32_t u = cb[i], v = cr[i];
        const uint32_t r = clampByte((ys + v * rv) >> 16);  // chroma 1/16 x 1/4096
        const uint32_t g = clampByte((ys - u * gu - v * gv) >> 16);
        const uint32_t b = clampByte((ys + u * bu) >> 16);
        words[i] = 0xFFu | (r << 8) | (g << 16) | (b << 24);  // bytes A, R, G, B
    }
#else
    for (int i = 0; i < width; ++i) {
        const int32_t ys = (int32_t{luma[i]} - yOffset) * yScale + 32768;
        const int32_t u = cb[i], v = cr[i];
        out[4 * i] = 0xFF;
        out[4 * i + 1] = clampByte((ys + v * rv) >> 16);
        out[4 * i + 2] = clampByte((ys - u * gu - v * gv) >> 16);
        out[4 * i + 3] = clampByte((ys + u * bu) >> 16);
    }
#endif
}

// Chroma rows a and b weighted wa : wb (in quarters) over count chroma columns.
[[gnu::always_inline]] inline void verticalPass(const uint8_t* __restrict a, const uint8_t* __restrict b,
                                                int wa, int wb, int count, int16_t* __restrict out) {
    for (int j = 0; j < count; ++j) out[j] = static_cast<int16_t>(wa * a[j] + wb * b[j]);
}

// The chroma in quarters to luma columns, in sixteenths less 2048. v[-1] and v[count]
// must be readable (the neighbours, or the edge repeated). For halved chroma, column 2i
// and 2i + 1 of out lie under chroma column i; co-sited chroma stands on column 2i,
// centred chroma halfway between 2i and 2i + 1.
[[gnu::always_inline]] inline void horizontalPass(const int16_t* __restrict v, int count, int log2ChromaW,
                                                  bool centred, int16_t* __restrict out) {
    if (log2ChromaW == 0) {
        for (int j = 0; j < count; ++j) out[j] = static_cast<int16_t>(4 * v[j] - 2048);
    } else if (centred) {
        for (int j = 0; j < count; ++j) {
            out[2 * j] = static_cast<int16_t>(3 * v[j] + v[j - 1] - 2048);
            out[2 * j + 1] = static_cast<int16_t>(3 * v[j] + v[j + 1] - 2048);
        }
    } else {
        for (int j = 0; j < count; ++j) {
            out[2 * j] = static_cast<int16_t>(4 * v[j] - 2048);
            out[2 * j + 1] = static_cast<int16_t>(2 * v[j] + 2 * v[j + 1] - 2048);
        }
    }
}

// Chroma rows of plane p, weighted, over chroma columns j0 - 1 ... j0 + count (the
// outer two repeat the edge where the picture ends); out[1] is column j0.
[[gnu::always_inline]] inline void weightedChroma(const YuvSource& src, int p, int rowA, int rowB, int wa,
                                                  int wb, int j0, int count, int chromaW,
                                                  int16_t* __restrict out) {
    const int first = std::max(j0 - 1, 0);
    const int last = std::min(j0 + count, chromaW - 1);
    const uint8_t* base = src.plane[p];
    verticalPass(base + ptrdiff_t{src.stride[p]} * rowA + first,
                 base + ptrdiff_t{src.stride[p]} * rowB + first, wa, wb, last - first + 1,
                 out + (first - (j0 - 1)));
    if (j0 == 0) out[0] = out[1];
    if (j0 + count > chromaW - 1) out[count + 1] = out[count];
}

[[gnu::always_inline]] inline void bandBody(const YuvSource& src, const YuvMatrix& m, int x0, int y0,
                                            int width, int firstRow, int rows, uint8_t* dst,
                                            ptrdiff_t dstStride, int16_t* scratch) {
    const int lw = src.log2ChromaW, lh = src.log2ChromaH;
    const int chromaW = (src.width + (1 << lw) - 1) >> lw;
    const int chromaH = (src.height + (1 << lh) - 1) >> lh;
    // Chroma columns under luma columns x0 ... x0 + width - 1.
    const int j0 = x0 >> lw;
    const int count = ((x0 + width - 1) >> lw) - j0 + 1;
    const int skip = x0 - (j0 << lw);  // 1 when the rectangle starts on an odd column of halved chroma
    int16_t* weightedU = scratch;
    int16_t* weightedV = weightedU + width + 8;
    int16_t* cb = weightedV + width + 8;
    int16_t* cr = cb + width + 8;
    for (int r = 0; r < rows; ++r) {
        const int y = y0 + firstRow + r;
        int rowA = y, rowB = y, wa = 2, wb = 2;
        if (lh == 1) {
            rowA = y >> 1;
            if (src.centredV) {  // 3/4 of the row's own chroma, 1/4 of the one beyond it
                rowB = (y & 1) ? std::min(rowA + 1, chromaH - 1) : std::max(rowA - 1, 0);
                wa = 3;
                wb = 1;
            } else if (y & 1) {  // co-sited with the even rows: odd rows halfway
                rowB = std::min(rowA + 1, chromaH - 1);
            } else {
                rowB = rowA;
            }
        }
        weightedChroma(src, 1, rowA, rowB, wa, wb, j0, count, chromaW, weightedU);
        weightedChroma(src, 2, rowA, rowB, wa, wb, j0, count, chromaW, weightedV);
        horizontalPass(weightedU + 1, count, lw, src.centredH, cb);
        horizontalPass(weightedV + 1, count, lw, src.centredH, cr);
        const uint8_t* luma = src.plane[0] + ptrdiff_t{src.stride[0]} * y + x0;
        matrixRow(luma, cb + skip, cr + skip, width, m, dst + dstStride * (firstRow + r));
    }
}

void bandPortable(const YuvSource& src, const YuvMatrix& m, int x0, int y0, int width, int firstRow, int rows,
                  uint8_t* dst, ptrdiff_t dstStride, int16_t* scratch) {
    bandBody(src, m, x0, y0, width, firstRow, rows, dst, dstStride, scratch);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void bandAvx2(const YuvSource& src, const YuvMatrix& m, int x0, int y0, int width,
                                      int firstRow, int rows, uint8_t* dst, ptrdiff_t dstStride,
                                      int16_t* scratch) {
    bandBody(src, m, x0, y0, width, firstRow, rows, dst, dstStride, scratch);
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#else
constexpr auto bandAvx2 = bandPortable;
bool hasAvx2() { return false; }
#endif

}  // namespace

YuvMatrix yuvMatrix(int swsColourSpace, bool fullRange) {
    const LumaWeights w = lumaWeights(swsColourSpace);
    const double kg = 1.0 - w.kr - w.kb;
    const double yScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double cScale = fullRange ? 1.0 : 255.0 / 224.0;
    constexpr double kChroma = 4096.0;
    return YuvMatrix{fullRange ? 0 : 16,
                     fixed(yScale, 65536.0),
                     fixed(cScale * 2.0 * (1.0 - w.kr), kChroma),
                     fixed(cScale * 2.0 * w.kb * (1.0 - w.kb) / kg, kChroma),
                     fixed(cScale * 2.0 * w.kr * (1.0 - w.kr) / kg, kChroma),
                     fixed(cScale * 2.0 * (1.0 - w.kb), kChroma)};
}

bool yuvToArgbSupported(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr) return false;
    const uint64_t unwanted = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT;
    if ((d->flags & unwanted) != 0 || !(d->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
    if (d->nb_components != 3 || d->log2_chroma_w > 1 || d->log2_chroma_h > 1) return false;
    for (int c = 0; c < 3; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        if (comp.plane != c || comp.step != 1 || comp.offset != 0 || comp.shift != 0 || comp.depth != 8)
            return false;
    }
    return true;
}

void yuvToArgbBand(const YuvSource& src, const YuvMatrix& m, int x0, int y0, int width, int firstRow,
                   int rows, uint8_t* dst, ptrdiff_t dstStride, int16_t* scratch, bool portable) {
    if (!portable && hasAvx2())
        bandAvx2(src, m, x0, y0, width, firstRow, rows, dst, dstStride, scratch);
    else
        bandPortable(src, m, x0, y0, width, firstRow, rows, dst, dstStride, scratch);
}

void chromaSiting(const AVFrame* picture, bool& centredH, bool& centredV) {
    centredH = false;
    centredV = true;
    switch (declaredValue(picture->chroma_location)) {
        case AVCHROMA_LOC_CENTER:
            centredH = true;
            break;
        case AVCHROMA_LOC_TOPLEFT:
            centredV = false;
            break;
        case AVCHROMA_LOC_TOP:
            centredH = true;
            centredV = false;
            break;
        case AVCHROMA_LOC_UNSPECIFIED:
            switch (picture->format) {
                case AV_PIX_FMT_YUVJ420P:
                case AV_PIX_FMT_YUVJ422P:
                case AV_PIX_FMT_YUVJ444P:
                    centredH = true;
                    break;
                default:
                    break;
            }
            break;
        default:  // left, and the bottom sitings taken as centred between the rows
            break;
    }
}

size_t yuvToArgbScratchEntries(int width) { return scratchEntries(width); }

YuvSource yuvSource(const AVFrame* picture) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    YuvSource src{{picture->data[0], picture->data[1], picture->data[2]},
                  {picture->linesize[0], picture->linesize[1], picture->linesize[2]},
                  picture->width,
                  picture->height,
                  d != nullptr ? d->log2_chroma_w : 0,
                  d != nullptr ? d->log2_chroma_h : 0,
                  false,
                  true};
    chromaSiting(picture, src.centredH, src.centredV);
    return src;
}
