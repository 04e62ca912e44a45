// The clean-plate keyer's pure per-pixel steps and its row functions.
#include "keying/cleanPlateRows.h"

#include <algorithm>
#include <cstring>

#include "keying/KernelPath.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are read little-endian");

namespace {

// Written as the selects the vector units have, so that the rows vectorise.
inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }
inline float clampf(float v, float lo, float hi) { return minf(maxf(v, lo), hi); }

// The choke of an opacity next to clear screen (measured on the tuning plates: 0.15 gave
// 0.15 to 0.4 dB more in the clear region and less flicker for 0.02 to 0.05 dB less at
// the edges).
constexpr float kEdgeChoke = 0.15f;

// How far a pixel stands from the plate in the screen's own direction: the key
// channel's lead over the other two, against the plate's lead (never below floor).
// 0 on the plate itself, 1 where the pixel has no lead at all.
inline float opacityMeasure(float r, float k, float o, float pr, float pk, float po, float floor) {
    const float screen = maxf(pk - maxf(pr, po), floor);
    return 1.0f - (k - maxf(r, o)) / screen;
}

// The luma weights, key space, copied out of the frame's constants for a row so that
// the row's stores cannot be taken to change them, and the loop vectorises.
struct LumaWeights {
    float r, k, o;
};
inline LumaWeights lumaWeights(const CleanPlateConstants& c) { return {c.lumaR, c.lumaK, c.lumaO}; }

// The least opacity that keeps the subject's brightness at 0 or above: a pixel darker
// than the plate cannot be screen alone. It holds where the key lead cannot: a dark
// strand thinner than the chroma keeps its darkness (the luma is whole), not its hue.
// As the share n / d: the luma the pixel lacks against the plate's.
inline void darkerShare(float r, float k, float o, float pr, float pk, float po, const LumaWeights& c,
                        float& n, float& d) {
    const float plate = (c.r * pr + c.k * pk) + c.o * po;
    const float pixel = (c.r * r + c.k * k) + c.o * o;
    n = plate - pixel;
    d = maxf(plate, 1.0f);
}
inline float darkerMeasure(float r, float k, float o, float pr, float pk, float po, const LumaWeights& c) {
    float n, d;
    darkerShare(r, k, o, pr, pk, po, c, n, d);
    return n / d;
}

// The least opacity, too, that keeps the subject's other two channels at full scale or
// below: a tint whose key channel matches the screen's (a violet pane on a blue screen)
// has no lead of its own and shows only in the channels it brightens. The key channel
// is left out, as a plate a little short of the screen's brightest light would make the
// screen itself partly opaque. Clipped at the darker bound's levels: the screen's spread
// of these channels against their headroom is no larger than of its luma against the
// plate's.
inline float boundMeasure(float r, float k, float o, float pr, float pk, float po, const LumaWeights& c) {
    // The largest of the three shares n / d (every d positive) with one division: the
    // shares are compared as n1 * d2 against n2 * d1.
    float nd, dd;
    darkerShare(r, k, o, pr, pk, po, c, nd, dd);
    const float nr = r - pr, dr = maxf(255.0f - pr, 1.0f);
    const float no = o - po, dO = maxf(255.0f - po, 1.0f);
    const bool byR = nr * dO >= no * dr;
    const float nb = byR ? nr : no, db = byR ? dr : dO;
    const bool darker = nd * db >= nb * dd;
    return (darker ? nd : nb) / (darker ? dd : db);
}

inline float clipOpacity(float measure, float bound, const CleanPlateConstants& c) {
    const float fromLead = clampf((measure - c.low) * c.gain + c.bias, 0.0f, 1.0f);
    const float fromBound = clampf((bound - c.boundLow) * c.boundGain + c.bias, 0.0f, 1.0f);
    return maxf(fromLead, fromBound);
}

// Key channel at kKeyShift, the other at kOtherShift (bits of the little-endian word).
template <bool kBlue>
inline void channels(uint32_t p, float& r, float& k, float& o) {
    r = static_cast<float>((p >> 8) & 0xFFu);
    const float g = static_cast<float>((p >> 16) & 0xFFu), b = static_cast<float>(p >> 24);
    k = kBlue ? b : g;
    o = kBlue ? g : b;
}

inline void change(const PlateColourChange& t, float scale, float& r, float& k, float& o) {
    const float nr = (t.m[0][0] * r + t.m[0][1] * k) + (t.m[0][2] * o + scale * t.t[0]);
    const float nk = (t.m[1][0] * r + t.m[1][1] * k) + (t.m[1][2] * o + scale * t.t[1]);
    const float no = (t.m[2][0] * r + t.m[2][1] * k) + (t.m[2][2] * o + scale * t.t[2]);
    r = nr;
    k = nk;
    o = no;
}

inline uint32_t toByte(float v) {
    return static_cast<uint32_t>(static_cast<int32_t>(clampf(v, 0.0f, 255.0f) + 0.5f));
}

template <bool kBlue>
inline uint32_t packPixel(uint32_t alpha, float r, float k, float o) {
    const uint32_t g = toByte(kBlue ? o : k), b = toByte(kBlue ? k : o);
    return alpha | toByte(r) << 8 | g << 16 | b << 24;
}

// One keyed pixel at opacity a: the subject's premultiplied colour (the pixel less the
// plate's share, which is the unmixing a * F = P - (1 - a) * plate), the share spill of
// the key channel's lead over max(R, O) taken out of it, the foreground change, and the
// background under what is left.
// What a keyed pixel reads of the frame's constants, copied out of them for the row so
// that the row's stores (through byte pointers, which may point anywhere) cannot be
// taken to change them, and the loop vectorises.
struct PixelConstants {
    float screenFloor, unmixFloor;
    PlateColourChange fgChange, bgChange;
    LumaWeights luma;
    bool spreadChroma;
};

// The most a pixel's chroma is raised where its opacity stands above the spread one (a
// strand's middle), so that the grain is not raised with it without bound.
constexpr float kChromaGainMost = 2.5f;

template <bool kBlue, bool kFgChange, bool kBgChange>
[[gnu::always_inline]] inline uint32_t keyPixel(uint32_t p, uint32_t q, float pr, float pk, float po, float a,
                                                float spill, float abar, const PixelConstants& c) {
    float r, k, o;
    channels<kBlue>(p, r, k, o);
    const float m = 1.0f - a;
    const float top = 255.0f * a;
    float dr = r - m * pr, dk = k - m * pk, dO = o - m * po;
    // The screen's light spilled onto the subject near an edge reads as a lead a little
    // short of opaque, which the clip levels take for opaque: where the pixel's own
    // measure u is below its opacity, its colour is unmixed at u instead, F = (P - (1 -
    // u) plate) / u, and that colour is laid at a (outside the subject's inside only).
    // The floor keeps a screen-like subject colour from being unmixed as far as a soft edge.
    const float u = clampf(opacityMeasure(r, k, o, pr, pk, po, c.screenFloor), c.unmixFloor, 1.0f);
    const float um = 1.0f - u, scale = a / u;
    const bool atU = spill > 0.0f && u < a;
    dr = atU ? (r - um * pr) * scale : dr;
    dk = atU ? (k - um * pk) * scale : dk;
    dO = atU ? (o - um * po) * scale : dO;
    // With the chroma spread over a wider footprint than the luma, the chroma is unmixed
    // at the spread opacity, abar, and the luma as above: the chroma of F = (P - (1 -
    // abar) plate) / abar, laid at a.
    if (c.spreadChroma && a > 0.0f) {
        const float ab = clampf(abar, a * (1.0f / kChromaGainMost), 1.0f), mb = 1.0f - ab;
        const float er = r - mb * pr, ek = k - mb * pk, eo = o - mb * po;
        const float ye = c.luma.r * er + c.luma.k * ek + c.luma.o * eo;
        const float yd = c.luma.r * dr + c.luma.k * dk + c.luma.o * dO;
        const float gain = a / ab;
        dr = yd + gain * (er - ye);
        dk = yd + gain * (ek - ye);
        dO = yd + gain * (eo - ye);
    }
    float sr = clampf(dr, 0.0f, top);
    float sk = clampf(dk, 0.0f, top);
    float so = clampf(dO, 0.0f, top);
    sk = sk - spill * maxf(sk - maxf(sr, so), 0.0f);
    if (kFgChange) {
        change(c.fgChange, a, sr, sk, so);
        sr = clampf(sr, 0.0f, top);
        sk = clampf(sk, 0.0f, top);
        so = clampf(so, 0.0f, top);
    }
    float br, bk, bo;
    channels<kBlue>(q, br, bk, bo);
    if (kBgChange) {
        change(c.bgChange, 1.0f, br, bk, bo);
        br = clampf(br, 0.0f, 255.0f);
        bk = clampf(bk, 0.0f, 255.0f);
        bo = clampf(bo, 0.0f, 255.0f);
    }
    return packPixel<kBlue>(p & 0xFFu, sr + m * br, sk + m * bk, so + m * bo);
}

// Columns x0 ... x1 - 1 of fgRow become bgRow's colour, fgRow's alpha bytes kept.
[[gnu::always_inline]] inline void backgroundColumns(uint8_t* fgRow, const uint8_t* bgRow, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
        uint32_t p, q;
        std::memcpy(&p, fgRow + static_cast<size_t>(x) * 4, 4);
        std::memcpy(&q, bgRow + static_cast<size_t>(x) * 4, 4);
        const uint32_t out = (p & 0xFFu) | (q & 0xFFFFFF00u);
        std::memcpy(fgRow + static_cast<size_t>(x) * 4, &out, 4);
    }
}

template <bool kBlue, bool kFgChange, bool kBgChange>
[[gnu::always_inline]] inline void compositeRowOf(const CleanPlateConstants& c, uint8_t* fg,
                                                  const uint8_t* bg, const float* pr, const float* pk,
                                                  const float* po, const float* alpha, const float* spill,
                                                  const float* abar, int x0, int x1) {
    const PixelConstants k{
        c.screenFloor, c.unmixFloor, c.fgChange, c.bgChange, lumaWeights(c), c.spreadChroma,
    };
    auto keyRun = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            uint32_t p, q;
            std::memcpy(&p, fg + static_cast<size_t>(x) * 4, 4);
            std::memcpy(&q, bg + static_cast<size_t>(x) * 4, 4);
            const uint32_t out = keyPixel<kBlue, kFgChange, kBgChange>(p, q, pr[x], pk[x], po[x], alpha[x],
                                                                       spill[x], abar[x], k);
            std::memcpy(fg + static_cast<size_t>(x) * 4, &out, 4);
        }
    };
    // Runs of kRun clear pixels (most of a frame is screen) are the background as it is,
    // which is what keyPixel gives them without a background change: the subject's share
    // is 0 and the background's 1. Runs of opaque pixels with no spill to take out (the
    // subject's inside) stay the foreground as it is without a foreground change: the
    // unmixing takes no plate, the background's share is 0, and every channel is a
    // whole level already. The runs between are keyed together (from keyFrom up to the
    // next run that is not), so that the loop over them vectorises.
    constexpr int kRun = 8;
    int x = x0, keyFrom = x0;
    for (; x + kRun <= x1; x += kRun) {
        bool clear = !kBgChange, opaque = !kFgChange;
        for (int i = 0; i < kRun; ++i) {
            clear = clear && alpha[x + i] == 0.0f;
            opaque = opaque && alpha[x + i] == 1.0f && spill[x + i] == 0.0f && abar[x + i] >= 1.0f;
        }
        if (!opaque && !clear) continue;
        keyRun(keyFrom, x);
        keyFrom = x + kRun;
        if (!opaque) backgroundColumns(fg, bg, x, x + kRun);
    }
    keyRun(keyFrom, x1);
}

template <bool kBlue>
[[gnu::always_inline]] inline void opacityPixels(const CleanPlateConstants& c, const uint8_t* fg,
                                                 const float* pr, const float* pk, const float* po,
                                                 float* alpha, int x0, int x1, float keep) {
    const LumaWeights luma = lumaWeights(c);
    for (int x = x0; x < x1; ++x) {
        uint32_t p;
        std::memcpy(&p, fg + static_cast<size_t>(x) * 4, 4);
        float r, k, o;
        channels<kBlue>(p, r, k, o);
        alpha[x] = clipOpacity(opacityMeasure(r, k, o, pr[x], pk[x], po[x], c.screenFloor),
                               boundMeasure(r, k, o, pr[x], pk[x], po[x], luma), c) *
                   keep;
    }
}

// Cropped pixels (keep 0) are clear.
template <bool kBlue>
[[gnu::always_inline]] inline void opacityRowOf(const CleanPlateConstants& c, int y, const uint8_t* fg,
                                                const float* pr, const float* pk, const float* po,
                                                float* alpha) {
    const int w = c.width;
    if (y < c.top || c.height - y < c.bottom) {
        opacityPixels<kBlue>(c, fg, pr, pk, po, alpha, 0, w, 0.0f);
        return;
    }
    // Kept columns: x >= left and w - x >= right, that is x <= w - right.
    const int64_t first64 = std::clamp<int64_t>(c.left, 0, w);
    const int64_t end64 = std::clamp<int64_t>(int64_t{w} - c.right + 1, first64, w);
    const int first = static_cast<int>(first64), end = static_cast<int>(end64);
    opacityPixels<kBlue>(c, fg, pr, pk, po, alpha, 0, first, 0.0f);
    opacityPixels<kBlue>(c, fg, pr, pk, po, alpha, first, end, 1.0f);
    opacityPixels<kBlue>(c, fg, pr, pk, po, alpha, end, w, 0.0f);
}

template <bool kBlue>
[[gnu::always_inline]] inline void measureRowOf(const CleanPlateConstants& c, const uint8_t* fg,
                                                const float* pr, const float* pk, const float* po,
                                                float* measure, float* bound) {
    const LumaWeights luma = lumaWeights(c);
    const float floor = c.screenFloor;
    const int w = c.width;
    for (int x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, fg + static_cast<size_t>(x) * 4, 4);
        float r, k, o;
        channels<kBlue>(p, r, k, o);
        measure[x] = opacityMeasure(r, k, o, pr[x], pk[x], po[x], floor);
        bound[x] = darkerMeasure(r, k, o, pr[x], pk[x], po[x], luma);
    }
}

// The row's composite for the screen kBlue, with or without each colour change.
template <bool kBlue>
[[gnu::always_inline]] inline void compositeRowFor(const CleanPlateConstants& c, uint8_t* fg,
                                                   const uint8_t* bg, const float* pr, const float* pk,
                                                   const float* po, const float* alpha, const float* spill,
                                                   const float* abar, int x0, int x1) {
    const bool fgc = !c.fgChange.identity, bgc = !c.bgChange.identity;
    if (fgc && bgc)
        compositeRowOf<kBlue, true, true>(c, fg, bg, pr, pk, po, alpha, spill, abar, x0, x1);
    else if (fgc)
        compositeRowOf<kBlue, true, false>(c, fg, bg, pr, pk, po, alpha, spill, abar, x0, x1);
    else if (bgc)
        compositeRowOf<kBlue, false, true>(c, fg, bg, pr, pk, po, alpha, spill, abar, x0, x1);
    else
        compositeRowOf<kBlue, false, false>(c, fg, bg, pr, pk, po, alpha, spill, abar, x0, x1);
}

[[gnu::always_inline]] inline void compositeRowBody(const CleanPlateConstants& c, uint8_t* fg,
                                                    const uint8_t* bg, const float* pr, const float* pk,
                                                    const float* po, const float* alpha, const float* spill,
                                                    const float* abar, int x0, int x1) {
    if (c.blueScreen)
        compositeRowFor<true>(c, fg, bg, pr, pk, po, alpha, spill, abar, x0, x1);
    else
        compositeRowFor<false>(c, fg, bg, pr, pk, po, alpha, spill, abar, x0, x1);
}

[[gnu::always_inline]] inline void opacityRowBody(const CleanPlateConstants& c, int y, const uint8_t* fg,
                                                  const float* pr, const float* pk, const float* po,
                                                  float* alpha) {
    if (c.blueScreen)
        opacityRowOf<true>(c, y, fg, pr, pk, po, alpha);
    else
        opacityRowOf<false>(c, y, fg, pr, pk, po, alpha);
}

[[gnu::always_inline]] inline void measureRowBody(const CleanPlateConstants& c, const uint8_t* fg,
                                                  const float* pr, const float* pk, const float* po,
                                                  float* measure, float* bound) {
    if (c.blueScreen)
        measureRowOf<true>(c, fg, pr, pk, po, measure, bound);
    else
        measureRowOf<false>(c, fg, pr, pk, po, measure, bound);
}

// The plate row's columns between the cell centres from the cell row values (nx + 1
// of each, the last repeated).
[[gnu::always_inline]] inline void plateColumnsBody(const CleanPlateConstants& c, const PlateCellRow& row,
                                                    int x0, int x1, float* r, float* k, float* o) {
    const int nx = row.nx;
    const float *rowR = row.r, *rowK = row.k, *rowO = row.o;
    const int segments = nx > 1 ? nx - 1 : 1;
    const float* f = c.columnFraction.data();
    // The last segment starting at or before x0.
    const int first =
        static_cast<int>(std::upper_bound(c.segmentStart.begin() + 1, c.segmentStart.begin() + segments, x0) -
                         c.segmentStart.begin() - 1);
    for (int s = first; s < segments; ++s) {
        const float r0 = rowR[s], dr = rowR[s + 1] - rowR[s];
        const float k0 = rowK[s], dk = rowK[s + 1] - rowK[s];
        const float o0 = rowO[s], d0 = rowO[s + 1] - rowO[s];
        const int start = c.segmentStart[static_cast<size_t>(s)];
        if (start >= x1) break;
        const int end = std::min(s + 1 < segments ? c.segmentStart[static_cast<size_t>(s) + 1] : c.width, x1);
        for (int x = std::max(start, x0); x < end; ++x) {
            r[x] = r0 + dr * f[x];
            k[x] = k0 + dk * f[x];
            o[x] = o0 + d0 * f[x];
        }
    }
}

// One pixel of despeckleRowBody: x with its left and right neighbours' columns l and r.
[[gnu::always_inline]] inline float despecklePixel(const float* above, const float* row, const float* below,
                                                   int x, int l, int r, bool hasLeft, bool hasRight) {
    const float across = maxf(maxf(above[l], above[x]), above[r]);
    const float under = maxf(maxf(below[l], below[x]), below[r]);
    // A frame edge's missing neighbours are the pixel's own row and column again,
    // which must not count the pixel itself.
    const float left = hasLeft ? row[l] : 0.0f, right = hasRight ? row[r] : 0.0f;
    const float neighbours = maxf(maxf(across, under), maxf(left, right));
    // A pixel touching clear screen is where the 4:2:0 chroma of the subject bleeds
    // into the screen: its opacity is choked (its low end cleared, the rest spread).
    const float least = minf(minf(minf(above[l], above[x]), minf(above[r], below[l])),
                             minf(minf(below[x], below[r]), minf(row[l], row[r])));
    const float kept = minf(row[x], neighbours);
    const float choked = clampf((kept - kEdgeChoke) / (1.0f - kEdgeChoke), 0.0f, 1.0f);
    return least <= 0.0f ? choked : kept;
}

// A pixel's opacity, never above the largest of its eight neighbours': a speck of screen
// noise alone clears, while a strand (its neighbours along it), an edge and a corner
// keep theirs and nothing grows. Columns x0 ... x1 - 1; the frame's first and last
// columns apart, so that the columns between are one plain loop.
[[gnu::always_inline]] inline void despeckleRowBody(int width, int x0, int x1, const float* above,
                                                    const float* row, const float* below, float* out) {
    if (width == 1) {
        out[0] = despecklePixel(above, row, below, 0, 0, 0, false, false);
        return;
    }
    int x = x0;
    if (x == 0) {
        out[0] = despecklePixel(above, row, below, 0, 0, 1, false, true);
        x = 1;
    }
    const int end = x1 < width - 1 ? x1 : width - 1;
    for (; x < end; ++x) out[x] = despecklePixel(above, row, below, x, x - 1, x + 1, true, true);
    if (x1 == width)
        out[width - 1] = despecklePixel(above, row, below, width - 1, width - 2, width - 1, true, false);
}

// A pixel inside the subject this clear stays so (a small hole).
constexpr float kInsideClearBelow = 0.05f;

// Blocks bx0 ... bx1 - 1.
[[gnu::always_inline]] inline void insideAndSpillBody(const CleanPlateConstants& c, const uint8_t* inside,
                                                      const float* own, float* refined, float* spill, int bx0,
                                                      int bx1) {
    const int w = c.width;
    const float share = c.spill;
    for (int bx = bx0; bx < bx1; ++bx) {
        const int x0 = bx * kBlockSide, x1 = x0 + kBlockSide < w ? x0 + kBlockSide : w;
        if (inside[bx] != 0) {
            for (int x = x0; x < x1; ++x) {
                refined[x] = own[x] >= kInsideClearBelow ? 1.0f : refined[x];
                spill[x] = 0.0f;
            }
        } else {
            for (int x = x0; x < x1; ++x) spill[x] = share * (1.0f - refined[x]);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void opacityRowAvx2(const CleanPlateConstants& c, int y, const uint8_t* fg,
                                            const float* pr, const float* pk, const float* po, float* alpha) {
    opacityRowBody(c, y, fg, pr, pk, po, alpha);
}
[[gnu::target("avx2")]] void plateColumnsAvx2(const CleanPlateConstants& c, const PlateCellRow& row, int x0,
                                              int x1, float* r, float* k, float* o) {
    plateColumnsBody(c, row, x0, x1, r, k, o);
}
[[gnu::target("avx2")]] void measureRowAvx2(const CleanPlateConstants& c, const uint8_t* fg, const float* pr,
                                            const float* pk, const float* po, float* measure, float* bound) {
    measureRowBody(c, fg, pr, pk, po, measure, bound);
}
#endif

void opacityRowPortable(const CleanPlateConstants& c, int y, const uint8_t* fg, const float* pr,
                        const float* pk, const float* po, float* alpha) {
    opacityRowBody(c, y, fg, pr, pk, po, alpha);
}
void measureRowPortable(const CleanPlateConstants& c, const uint8_t* fg, const float* pr, const float* pk,
                        const float* po, float* measure, float* bound) {
    measureRowBody(c, fg, pr, pk, po, measure, bound);
}

// The diagnostic view: the opacity as grey.
void matteRow(const CleanPlateConstants& c, uint8_t* fg, const float* alpha) {
    for (int x = 0; x < c.width; ++x) {
        uint32_t p;
        std::memcpy(&p, fg + static_cast<size_t>(x) * 4, 4);
        const uint32_t v = toByte(255.0f * alpha[x]);
        const uint32_t out = (p & 0xFFu) | v << 8 | v << 16 | v << 24;
        std::memcpy(fg + static_cast<size_t>(x) * 4, &out, 4);
    }
}

// Colour correction only: the foreground changed, no matte and no spill.
void correctRow(const CleanPlateConstants& c, uint8_t* fg) {
    for (int x = 0; x < c.width; ++x) {
        uint32_t p;
        std::memcpy(&p, fg + static_cast<size_t>(x) * 4, 4);
        float r, k, o;
        uint32_t out;
        if (c.blueScreen) {
            channels<true>(p, r, k, o);
            change(c.fgChange, 1.0f, r, k, o);
            out = packPixel<true>(p & 0xFFu, r, k, o);
        } else {
            channels<false>(p, r, k, o);
            change(c.fgChange, 1.0f, r, k, o);
            out = packPixel<false>(p & 0xFFu, r, k, o);
        }
        std::memcpy(fg + static_cast<size_t>(x) * 4, &out, 4);
    }
}

}  // namespace

void placePlateColumns(const PlateCells& cells, CleanPlateConstants& c) {
    const int w = cells.width;
    c.segmentStart.assign(static_cast<size_t>(cells.nx) + 1, w);
    c.columnFraction.assign(static_cast<size_t>(w), 0.0f);
    // Segment s runs from the centre of cell s to the centre of cell s + 1; columns left
    // of the first centre belong to segment 0 at fraction 0, columns right of the last
    // to the last segment at fraction 1.
    const int segments = cells.nx > 1 ? cells.nx - 1 : 1;
    int s = 0;
    c.segmentStart[0] = 0;
    for (int x = 0; x < w; ++x) {
        while (s + 1 < segments && x >= cells.centreX(s + 1)) {
            ++s;
            c.segmentStart[static_cast<size_t>(s)] = x;
        }
        if (cells.nx == 1) {
            c.columnFraction[static_cast<size_t>(x)] = 0.0f;
            continue;
        }
        const double a = cells.centreX(s), b = cells.centreX(s + 1);
        const double f = (x - a) / (b - a);
        c.columnFraction[static_cast<size_t>(x)] = static_cast<float>(std::clamp(f, 0.0, 1.0));
    }
    for (int t = s + 1; t <= cells.nx; ++t) c.segmentStart[static_cast<size_t>(t)] = w;
}

void plateCellRow(const CleanPlate& plate, int y, PlateCellRow& row) {
    const PlateCells& cells = plate.cells;
    const int nx = cells.nx;
    // The row between the two cell rows around y.
    const int segmentsY = cells.ny > 1 ? cells.ny - 1 : 1;
    int cy = 0;
    while (cy + 1 < segmentsY && y >= cells.centreY(cy + 1)) ++cy;
    const int cyNext = cells.ny > 1 ? cy + 1 : cy;
    float fy = 0.0f;
    if (cyNext != cy) {
        const double a = cells.centreY(cy), b = cells.centreY(cyNext);
        fy = static_cast<float>(std::clamp((y - a) / (b - a), 0.0, 1.0));
    }
    row.nx = nx;
    for (int cx = 0; cx < nx; ++cx) {
        const size_t i = static_cast<size_t>(cy) * nx + cx, j = static_cast<size_t>(cyNext) * nx + cx;
        row.r[cx] = plate.r[i] + (plate.r[j] - plate.r[i]) * fy;
        row.k[cx] = plate.k[i] + (plate.k[j] - plate.k[i]) * fy;
        row.o[cx] = plate.o[i] + (plate.o[j] - plate.o[i]) * fy;
    }
    row.r[nx] = row.r[nx - 1];
    row.k[nx] = row.k[nx - 1];
    row.o[nx] = row.o[nx - 1];
}

void plateColumns(const CleanPlateConstants& c, const PlateCellRow& row, int x0, int x1, float* r, float* k,
                  float* o) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        plateColumnsAvx2(c, row, x0, x1, r, k, o);
        return;
    }
#endif
    plateColumnsBody(c, row, x0, x1, r, k, o);
}

void plateRow(const CleanPlate& plate, const CleanPlateConstants& c, int y, float* r, float* k, float* o) {
    PlateCellRow row;
    plateCellRow(plate, y, row);
    plateColumns(c, row, 0, c.width, r, k, o);
}

void measureRow(const CleanPlateConstants& c, const uint8_t* fgRow, const float* pr, const float* pk,
                const float* po, float* measure, float* bound) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        measureRowAvx2(c, fgRow, pr, pk, po, measure, bound);
        return;
    }
#endif
    measureRowPortable(c, fgRow, pr, pk, po, measure, bound);
}

void opacityRow(const CleanPlateConstants& c, int y, const uint8_t* fgRow, const float* pr, const float* pk,
                const float* po, float* alpha) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        opacityRowAvx2(c, y, fgRow, pr, pk, po, alpha);
        return;
    }
#endif
    opacityRowPortable(c, y, fgRow, pr, pk, po, alpha);
}

namespace {

// What the finish does with a block's columns of a row.
enum class BlockFinish {
    Key,         // refined, composited
    Background,  // every pixel clear: the background as it is
    Keep,        // inside, none clear: the foreground as it is
};

// Whether the flags (one byte a column, 1 or 0) of columns x0 ... x0 + cols - 1 (cols at
// most kBlockSide) are all set.
inline bool allSet(const uint8_t* flags, int x0, int cols) {
    static_assert(kBlockSide == 8, "a block's flags are one 64-bit word");
    uint64_t v = 0;
    std::memcpy(&v, flags + x0, static_cast<size_t>(cols));
    return v == 0x0101010101010101ull >> (8 * (kBlockSide - cols));
}

// Columns x0 ... x1 of blocks bx0 ... bx1 - 1 of a row, refined and composited.
[[gnu::always_inline]] inline void keyColumns(const CleanPlateConstants& c, const PlateCellRow& row,
                                              uint8_t* fgRow, const uint8_t* bgRow, const float* above,
                                              const float* own, const float* below, const uint8_t* inside,
                                              const float* spread, float* scratch, int bx0, int bx1, int x0,
                                              int x1) {
    const size_t n = static_cast<size_t>(c.width);
    float *pr = scratch, *pk = scratch + n, *po = scratch + 2 * n, *refined = scratch + 3 * n,
          *spill = scratch + 4 * n;
    despeckleRowBody(c.width, x0, x1, above, own, below, refined);
    insideAndSpillBody(c, inside, own, refined, spill, bx0, bx1);
    if (c.showMatte) return;
    // The spread opacity, moved by what the refinement moved the pixel's own; 1 inside,
    // where the pixel's colour is the subject's as it is.
    float* abar = scratch + 6 * n;
    if (c.spreadChroma) {
        for (int bx = bx0; bx < bx1; ++bx) {
            const int b0 = bx * kBlockSide, b1 = b0 + kBlockSide < c.width ? b0 + kBlockSide : c.width;
            for (int x = b0; x < b1; ++x)
                abar[x] = inside[bx] != 0 ? 1.0f : spread[x] + (refined[x] - own[x]);
        }
    } else {
        for (int x = x0; x < x1; ++x) abar[x] = 1.0f;
    }
    plateColumnsBody(c, row, x0, x1, pr, pk, po);
    compositeRowBody(c, fgRow, bgRow, pr, pk, po, refined, spill, abar, x0, x1);
}

[[gnu::always_inline]] inline void finishPlateRowBody(const CleanPlate& plate, const CleanPlateConstants& c,
                                                      int y, uint8_t* fgRow, const uint8_t* bgRow,
                                                      const float* above, const float* own,
                                                      const float* below, const uint8_t* inside,
                                                      const float* spread, float* scratch) {
    const int w = c.width, bw = (w + kBlockSide - 1) / kBlockSide;
    if (c.colorOnly && !c.showMatte) {  // the opacities are not used
        correctRow(c, fgRow);
        return;
    }
    PlateCellRow row;
    plateCellRow(plate, y, row);
    if (c.showMatte) {
        keyColumns(c, row, fgRow, bgRow, above, own, below, inside, spread, scratch, 0, bw, 0, w);
        matteRow(c, fgRow, scratch + 3 * static_cast<size_t>(w));
        return;
    }
    // Which columns are clear and which are firm enough to stay opaque inside, then runs
    // of blocks finished alike.
    uint8_t* clear = reinterpret_cast<uint8_t*>(scratch + 5 * static_cast<size_t>(w));
    uint8_t* firm = clear + w;
    for (int x = 0; x < w; ++x) {
        clear[x] = own[x] == 0.0f ? 1 : 0;
        firm[x] = own[x] >= kInsideClearBelow ? 1 : 0;
    }
    const bool background = c.bgChange.identity, keep = c.fgChange.identity;
    const auto columnOf = [&](int b) { return b * kBlockSide < w ? b * kBlockSide : w; };
    const auto kindOf = [&](int b) {
        const int x0 = columnOf(b), cols = columnOf(b + 1) - x0;
        if (background && allSet(clear, x0, cols)) return BlockFinish::Background;
        return keep && inside[b] != 0 && allSet(firm, x0, cols) ? BlockFinish::Keep : BlockFinish::Key;
    };
    int start = 0;
    BlockFinish kind = kindOf(0);
    for (int b = 1; b <= bw; ++b) {
        const BlockFinish next = b < bw ? kindOf(b) : kind;
        if (b < bw && next == kind) continue;
        const int x0 = columnOf(start), x1 = columnOf(b);
        if (kind == BlockFinish::Key)
            keyColumns(c, row, fgRow, bgRow, above, own, below, inside, spread, scratch, start, b, x0, x1);
        else if (kind == BlockFinish::Background)
            backgroundColumns(fgRow, bgRow, x0, x1);
        start = b;
        kind = next;
    }
}

void finishPlateRowPortable(const CleanPlate& plate, const CleanPlateConstants& c, int y, uint8_t* fgRow,
                            const uint8_t* bgRow, const float* above, const float* own, const float* below,
                            const uint8_t* inside, const float* spread, float* scratch) {
    finishPlateRowBody(plate, c, y, fgRow, bgRow, above, own, below, inside, spread, scratch);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void finishPlateRowAvx2(const CleanPlate& plate, const CleanPlateConstants& c, int y,
                                                uint8_t* fgRow, const uint8_t* bgRow, const float* above,
                                                const float* own, const float* below, const uint8_t* inside,
                                                const float* spread, float* scratch) {
    finishPlateRowBody(plate, c, y, fgRow, bgRow, above, own, below, inside, spread, scratch);
}
#endif

}  // namespace

void finishPlateRow(const CleanPlate& plate, const CleanPlateConstants& c, int y, uint8_t* fgRow,
                    const uint8_t* bgRow, const float* above, const float* own, const float* below,
                    const uint8_t* inside, const float* spread, float* scratch) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        finishPlateRowAvx2(plate, c, y, fgRow, bgRow, above, own, below, inside, spread, scratch);
        return;
    }
#endif
    finishPlateRowPortable(plate, c, y, fgRow, bgRow, above, own, below, inside, spread, scratch);
}
