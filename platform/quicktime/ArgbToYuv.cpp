// The row kernels of the ARGB32 to Y'CbCr conversion, in a portable and an AVX2 build
// of the same bodies. Pixels are read as 32-bit words so that every step of a loop
// works on 32-bit lanes.
#include "platform/quicktime/ArgbToYuv.h"

#include <cstring>
#include <vector>

namespace argbyuv {
namespace {

// A pixel's word read from memory holds A, R, G, B from its low byte up.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are read little-endian");
constexpr int kRShift = 8, kGShift = 16, kBShift = 24;

[[gnu::always_inline]] inline uint32_t wordAt(const uint8_t* argb, int x) {
    uint32_t w;
    std::memcpy(&w, argb + size_t(x) * 4, 4);
    return w;
}
[[gnu::always_inline]] inline int32_t red(uint32_t w) { return int32_t((w >> kRShift) & 0xFF); }
[[gnu::always_inline]] inline int32_t green(uint32_t w) { return int32_t((w >> kGShift) & 0xFF); }
[[gnu::always_inline]] inline int32_t blue(uint32_t w) { return int32_t((w >> kBShift) & 0xFF); }

[[gnu::always_inline]] inline void lumaBody(const uint8_t* __restrict argb, int width,
                                            uint8_t* __restrict y) {
    for (int x = 0; x < width; ++x) {
        const uint32_t w = wordAt(argb, x);
        y[x] = lumaOf(red(w), green(w), blue(w));
    }
}

[[gnu::always_inline]] inline void chroma444Body(const uint8_t* __restrict argb, int width,
                                                 uint8_t* __restrict cb, uint8_t* __restrict cr) {
    for (int x = 0; x < width; ++x) {
        const uint32_t w = wordAt(argb, x);
        cb[x] = cbOf(red(w), green(w), blue(w));
        cr[x] = crOf(red(w), green(w), blue(w));
    }
}

// Two fields of 16 bits in a word: R low and B high, and A low and G high. Sums of four
// pixels' fields stay below 2^16, so they add as whole words.
[[gnu::always_inline]] inline uint32_t redBlue(uint32_t w) { return (w >> 8) & 0x00FF00FFu; }
[[gnu::always_inline]] inline uint32_t alphaGreen(uint32_t w) { return w & 0x00FF00FFu; }

// The chroma of sample c of the row pair: the mean of columns left and right of both
// rows.
[[gnu::always_inline]] inline void chroma420Sample(const uint8_t* __restrict top,
                                                   const uint8_t* __restrict bottom, int left, int right,
                                                   uint8_t* __restrict cb, uint8_t* __restrict cr, int c) {
    const uint32_t tl = wordAt(top, left), tr = wordAt(top, right);
    const uint32_t bl = wordAt(bottom, left), br = wordAt(bottom, right);
    const uint32_t rb = (redBlue(tl) + redBlue(tr)) + (redBlue(bl) + redBlue(br));
    const uint32_t ag = (alphaGreen(tl) + alphaGreen(tr)) + (alphaGreen(bl) + alphaGreen(br));
    const int32_t r = int32_t(rb & 0xFFFF), g = int32_t(ag >> 16), b = int32_t(rb >> 16);
    cb[c] = cbOf<2>(r, g, b);
    cr[c] = crOf<2>(r, g, b);
}

[[gnu::always_inline]] inline void chroma420Body(const uint8_t* __restrict top,
                                                 const uint8_t* __restrict bottom, int width,
                                                 uint8_t* __restrict cb, uint8_t* __restrict cr) {
    if (width <= 0) return;
    // Sample c over columns 2c and 2c + 1; for an odd width the last sample has its one
    // column twice.
    const int pairs = width / 2;
    for (int c = 0; c < pairs; ++c) chroma420Sample(top, bottom, 2 * c, 2 * c + 1, cb, cr, c);
    if (width % 2) chroma420Sample(top, bottom, width - 1, width - 1, cb, cr, pairs);
}

// Fitted Y. The rebuilt chroma's share at a pixel is a weighted sum over samples of
// t = kFitCb (Cb - 128) + kFitCr (Cr - 128): 25 parts of the pixel's sample s, 3 of its
// neighbour n across, 3 of s in the near row and 1 of n there. Written as
// 16 t(s) + 3 c(s) + c(n) with c = 3 t + t(near), it takes three plain loops: c and the
// sample's own part 16 t + 3 c per sample, the share per pixel, then Y per pixel.
// The near rows hold the chroma of the row pair above this row for an upper row of a
// pair, below it for a lower row (the pair's own where there is none); every chroma row
// holds (width + 1) / 2 samples, and scratch fittedScratchSize(width) values.
constexpr size_t fittedScratchSize(int width) { return width > 0 ? size_t(width + 1) / 2 * 2 + size_t(width) : 0; }

[[gnu::always_inline]] inline void fittedLumaBody(const uint8_t* __restrict argb, int width,
                                                  const uint8_t* __restrict cb, const uint8_t* __restrict cr,
                                                  const uint8_t* __restrict cbNear,
                                                  const uint8_t* __restrict crNear, int32_t* __restrict scratch,
                                                  uint8_t* __restrict y) {
    if (width <= 0) return;
    const int samples = (width + 1) / 2;
    int32_t* __restrict blend = scratch;           // c, per sample
    int32_t* __restrict own = scratch + samples;   // 16 t + 3 c, per sample
    int32_t* __restrict share = own + samples;     // per pixel
    for (int c = 0; c < samples; ++c) {
        const int32_t t = kFitCb * (cb[c] - 128) + kFitCr * (cr[c] - 128);
        const int32_t near = kFitCb * (cbNear[c] - 128) + kFitCr * (crNear[c] - 128);
        blend[c] = 3 * t + near;
        own[c] = 16 * t + 3 * blend[c];
    }
    // The even pixel of sample c takes c - 1 as its neighbour, the odd one c + 1; the first
    // and last samples stand in for the missing ones outward.
    // Both pixels of a sample in one step, so that the stores interleave in lanes.
    const int last = samples - 1;
    const auto pair = [&](int c) {
        share[2 * c] = own[c] + blend[c > 0 ? c - 1 : 0];
        if (2 * c + 1 < width) share[2 * c + 1] = own[c] + blend[c < last ? c + 1 : last];
    };
    pair(0);
    for (int c = 1; c < last; ++c) {
        share[2 * c] = own[c] + blend[c - 1];
        share[2 * c + 1] = own[c] + blend[c + 1];
    }
    if (last > 0) pair(last);
    constexpr int32_t offset = (16 << kFitBits) + (1 << (kFitBits - 1));
    for (int x = 0; x < width; ++x) {
        const uint32_t w = wordAt(argb, x);
        const int32_t sum = red(w) + green(w) + blue(w);
        y[x] = clampTo((kFitRgb * sum - share[x] + offset) >> kFitBits, 16, 235);
    }
}

struct Kernels {
    void (*luma)(const uint8_t*, int, uint8_t*);
    void (*chroma444)(const uint8_t*, int, uint8_t*, uint8_t*);
    void (*chroma420)(const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*);
    void (*fittedLuma)(const uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                       int32_t*, uint8_t*);
};

void lumaPortable(const uint8_t* argb, int width, uint8_t* y) { lumaBody(argb, width, y); }
void chroma444Portable(const uint8_t* argb, int width, uint8_t* cb, uint8_t* cr) {
    chroma444Body(argb, width, cb, cr);
}
void chroma420Portable(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* cb, uint8_t* cr) {
    chroma420Body(top, bottom, width, cb, cr);
}
void fittedLumaPortable(const uint8_t* argb, int width, const uint8_t* cb, const uint8_t* cr,
                        const uint8_t* cbNear, const uint8_t* crNear, int32_t* scratch, uint8_t* y) {
    fittedLumaBody(argb, width, cb, cr, cbNear, crNear, scratch, y);
}
constexpr Kernels kPortable{lumaPortable, chroma444Portable, chroma420Portable, fittedLumaPortable};

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void lumaAvx2(const uint8_t* argb, int width, uint8_t* y) {
    lumaBody(argb, width, y);
}
[[gnu::target("avx2")]] void chroma444Avx2(const uint8_t* argb, int width, uint8_t* cb, uint8_t* cr) {
    chroma444Body(argb, width, cb, cr);
}
[[gnu::target("avx2")]] void chroma420Avx2(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* cb,
                                           uint8_t* cr) {
    chroma420Body(top, bottom, width, cb, cr);
}
[[gnu::target("avx2")]] void fittedLumaAvx2(const uint8_t* argb, int width, const uint8_t* cb,
                                            const uint8_t* cr, const uint8_t* cbNear, const uint8_t* crNear,
                                            int32_t* scratch, uint8_t* y) {
    fittedLumaBody(argb, width, cb, cr, cbNear, crNear, scratch, y);
}
constexpr Kernels kAvx2{lumaAvx2, chroma444Avx2, chroma420Avx2, fittedLumaAvx2};
#else
constexpr Kernels kAvx2 = kPortable;
#endif

const Kernels& kernels(Build build) { return build == Build::Avx2 ? kAvx2 : kPortable; }

}  // namespace

Build machineBuild() {
#if defined(__x86_64__) || defined(__i386__)
    static const Build build = __builtin_cpu_supports("avx2") ? Build::Avx2 : Build::Portable;
    return build;
#else
    return Build::Portable;
#endif
}

void lumaRow(const uint8_t* argb, int width, uint8_t* y, Build build) { kernels(build).luma(argb, width, y); }

void chroma444Row(const uint8_t* argb, int width, uint8_t* cb, uint8_t* cr, Build build) {
    kernels(build).chroma444(argb, width, cb, cr);
}

void chroma420Row(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* cb, uint8_t* cr,
                  Build build) {
    kernels(build).chroma420(top, bottom, width, cb, cr);
}

namespace {

// 4:2:0 with fitted luma: the band's chroma rows first, then each row's Y from them and
// from the chroma row beside its pair. A neighbouring pair outside the band is another
// band's to write, so its chroma is worked out again here from the source.
void convertFitted(const Kernels& k, const uint8_t* argb, ptrdiff_t stride, int width, int height,
                   const Planes& out, int firstRow, int endRow) {
    auto source = [&](int y) { return argb + stride * y; };
    auto plane = [&](int p, int y) { return out.data[p] + out.linesize[p] * y; };
    const int pairs = (height + 1) / 2;
    const int firstPair = firstRow / 2, endPair = (endRow + 1) / 2;
    const auto pairChroma = [&](int pair, uint8_t* cb, uint8_t* cr) {
        const int top = 2 * pair, below = top + 1 < height ? top + 1 : top;
        k.chroma420(source(top), source(below), width, cb, cr);
    };
    for (int p = firstPair; p < endPair; ++p) pairChroma(p, plane(1, p), plane(2, p));
    const size_t samples = size_t(width + 1) / 2;
    thread_local std::vector<uint8_t> outside;  // Cb, Cr of the pairs above and below the band
    thread_local std::vector<int32_t> scratch;
    outside.resize(4 * samples);
    scratch.resize(fittedScratchSize(width));
    uint8_t* const above[2] = {outside.data(), outside.data() + samples};
    uint8_t* const below[2] = {outside.data() + 2 * samples, outside.data() + 3 * samples};
    if (firstPair > 0) pairChroma(firstPair - 1, above[0], above[1]);
    if (endPair < pairs) pairChroma(endPair, below[0], below[1]);
    const auto chromaOf = [&](int pair, int c) -> const uint8_t* {
        if (pair < 0) pair = 0;
        if (pair >= pairs) pair = pairs - 1;
        if (pair < firstPair) return above[c];
        if (pair >= endPair) return below[c];
        return plane(1 + c, pair);
    };
    for (int y = firstRow; y < endRow; ++y) {
        const int pair = y / 2, nearPair = y % 2 == 0 ? pair - 1 : pair + 1;
        k.fittedLuma(source(y), width, chromaOf(pair, 0), chromaOf(pair, 1), chromaOf(nearPair, 0),
                     chromaOf(nearPair, 1), scratch.data(), plane(0, y));
    }
}

}  // namespace

void convertRows(const uint8_t* argb, ptrdiff_t stride, int width, int height, Layout layout,
                 const Planes& out, int firstRow, int endRow, Build build, Luma luma) {
    const Kernels& k = kernels(build);
    if (firstRow < 0) firstRow = 0;
    if (endRow > height) endRow = height;
    if (layout == Layout::Yuv420 && luma == Luma::Fitted) {
        if (firstRow < endRow) convertFitted(k, argb, stride, width, height, out, firstRow, endRow);
        return;
    }
    auto source = [&](int y) { return argb + stride * y; };
    auto plane = [&](int p, int y) { return out.data[p] + out.linesize[p] * y; };
    if (layout == Layout::Yuv444) {
        for (int y = firstRow; y < endRow; ++y) {
            k.luma(source(y), width, plane(0, y));
            k.chroma444(source(y), width, plane(1, y), plane(2, y));
        }
        return;
    }
    for (int y = firstRow; y < endRow; y += 2) {
        const int below = y + 1 < height ? y + 1 : y;
        k.luma(source(y), width, plane(0, y));
        if (below != y) k.luma(source(below), width, plane(0, below));
        k.chroma420(source(y), source(below), width, plane(1, y / 2), plane(2, y / 2));
    }
}

}  // namespace argbyuv
