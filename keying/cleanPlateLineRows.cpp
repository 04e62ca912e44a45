// The colour lines' per-pixel kernels: each block's line tallied from its pixels, and
// each pixel's opacity limited by the lines of its block. A block is eight pixels wide,
// one AVX2 vector of floats: the AVX2 build takes a block's row at once, the portable
// build lane by lane in the same order, so that both give the same bytes (IEEE add,
// subtract, multiply, divide and square root, no fused operations).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "keying/KernelPath.h"
#include "keying/cleanPlateLines.h"
#include "keying/lanesAvx2.h"

namespace {

// A pixel tells its block's line from this opacity on (below it the grain turns the
// direction).
constexpr float kLineFrom = 0.15f;
// A block's line: at least this many such pixels, their spread across the line within
// this share of their distance along it (root mean square), its far end at least this
// far from the plate (levels), the far end the mean of the pixels within this share of
// the farthest.
constexpr int kLinePixels = 8;
constexpr float kLeastFar = 24.0f, kFarShare = 0.9f;
// The spread: on a blue screen a spread of 10 % also took in an opaque textured
// subject's colours near its outline, whose nearer ones the limit then took for partial
// cover (a tenth of the blue sample's opaque pixels); 3 % moved the blue tuning plates'
// opaque pixels by -0.05 to +4.1 dB and their overall PSNR by -0.08 to +1.2 dB. On a
// green screen 3 % cost the edges 3.6 to 5.6 dB, as their lines were lost.
constexpr float kLineSpreadGreen = 0.1f, kLineSpreadBlue = 0.03f;
// On a blue screen a block whose pixels lie on one line only within this allowance for
// the grain (levels, root mean square, across the line) is loose, where the line
// brightens a channel by at least kLooseBrightens of its length: a faint tint lighter
// than the screen in another channel (a grey or an amber pane at half cover, 60 to 90
// levels from the plate, whose grain and coded chroma noise lie 4 to 8 levels across
// its line). A colour darker than the screen (a desaturated screen colour) stays off
// it: without that test a tuning plate lost 0.4 dB. Loose blocks serve a veil only (as
// lines of their own, 3 to 8 levels cost a further layout's violet pane and a tuning
// plate's opaque pixels up to 0.6 dB); 6 levels gave the lavfi grey pane 0.6 dB less,
// 14 levels 0.8 dB more.
constexpr float kLooseGrain = 8.0f, kLooseBrightens = 0.65f;
// The grain of the frame's areas of one colour: the root mean square distance across their
// lines of their pixels (a block's), the kGrainQuantile of the blocks that are such areas
// (at least kGrainBlocks of them). The spreads above were chosen on plates whose such
// areas lie within about kGrainCalibrated levels of their lines; from there on each block
// is allowed kGrainAllowance levels a pixel across its line for each level of grain
// beyond, up to the grain a pixel is allowed off its region's line (kPixelGrain, below).
// (`make_plate`'s plates, grain of 2.2 levels through the encoder, measure 1.0 to 1.2 and
// the lavfi plates 2.0 to 2.2 levels; a plate with grain of 4.5 levels measures 2.9 to
// 3.2, and without an allowance its blue screen lost 1.8 dB, as its pane and a
// desaturated patch lost their lines. An allowance of 1.3 times the measure on every
// plate cost a further layout's desaturated patch 1 dB; allowances of 2.3 or 2 from 1.3
// or 1.6 levels gave the grainy plates 0.05 to 0.5 dB less. With grain of 6 levels,
// measured 4.5 to 5.0, the allowance without its bound, 9.5 to 11 levels, joined that
// desaturated patch to a farther region again: the bound gave it 1.4 dB and three other
// blue plates 0.2 to 0.4 dB, and cost a green one 0.4 dB and a blue one 0.1.)
constexpr size_t kGrainBlocks = 16;
constexpr float kGrainQuantile = 0.25f, kGrainCalibrated = 1.3f, kGrainAllowance = 3.0f;
// A pixel reads as firm for a veil's far end from this opacity on, before the lines.
constexpr float kFirmFrom = 0.8f;
// A pixel lies on its region's line when its distance across the line is within this
// share of its distance along it, plus the grain's levels.
constexpr float kPixelSpread = 0.08f, kPixelGrain = 6.0f;
// The grain's share of a far end measured at the farthest pixels (levels along the line).
constexpr float kFarGrain = 3.0f;
// The opacity a distance along the line gives: the share of the far end's up to kKnee,
// then rising to opaque at kOpaqueAt (the screen's light spilled onto an opaque edge
// moves it a little way back along the line; the region's far end is a little short of
// opaque too).
constexpr float kKnee = 0.6f, kOpaqueAt = 0.8f;
constexpr float kKneeSlope = (1.0f - kKnee) / (kOpaqueAt - kKnee);
// From this opacity on the line's opacity replaces the pixel's own, which an opaque
// colour near the screen's (a desaturated screen colour) does not reach.
constexpr float kRaiseFrom = 0.5f;
// Below it, on such a line, a pixel of some opacity (kLineFrom; a clear or cropped one
// stays so) goes this share of the way up to the line's: a tint that leads in the key
// channel reads too clear by its own measure, and the line's far end may be short of
// opaque.
constexpr float kRaiseShare = 0.3f, kOwnShare = 1.0f - kRaiseShare;
// A block is an area of one colour, not a strand of it, when this share of its pixels
// lie on its line.
constexpr float kFullShare = 0.75f;

constexpr int kLanes = kBlockSide;

inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }

// Whether a difference from the plate at distance e along a line and squared distance
// across it of across lies on the line.
inline bool onLine(float e, float across) {
    const float reach = kPixelSpread * e + kPixelGrain;
    return e > 0.0f && across <= reach * reach;
}

// The opacity that a distance e along a line of far end far gives.
inline float lineLimit(float far, float e) {
    const float share = (e + kFarGrain) / far;
    return share <= kKnee ? share : minf(kKnee + (share - kKnee) * kKneeSlope, 1.0f);
}

// A pixel of opacity own on a line that gives limit.
inline float limitedOpacity(float own, float limit, bool raises) {
    if (!raises) return minf(own, limit);
    if (own >= kRaiseFrom) return limit;
    return limit > own && own >= kLineFrom ? kRaiseShare * limit + kOwnShare * own : minf(own, limit);
}

// The difference of an ARGB32 pixel from the plate, key space.
inline void pixelDifference(const uint8_t* px, bool blue, float pr, float pk, float po, float d[3]) {
    const float r = static_cast<float>(px[1]), g = static_cast<float>(px[2]), b = static_cast<float>(px[3]);
    d[0] = r - pr;
    d[1] = (blue ? b : g) - pk;
    d[2] = (blue ? g : b) - po;
}

// The sum of a block's eight lane sums, in the order the AVX2 build adds them.
inline float laneSum(const float* s) {
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// What a block's pass over its pixels gives: the lane sums of the differences of its
// pixels of some opacity and their count, then, on the line through their mean, the
// spread across and along it, the farthest pixel on it and how many lie on it, then the
// far end's sum and count.
struct LineTally {
    float sum[3] = {0, 0, 0};
    int pixels = 0;
    float across = 0, along = 0, farthest = 0;
    int on = 0;
    float farSum = 0;
    int farCount = 0;
};

// The block's line from its tallies (first: the differences' lane sums; then: the
// spread and far end on that line), in three steps that both builds share.
bool lineDirection(const LineTally& t, float u[3]) {
    const float length = std::sqrt(t.sum[0] * t.sum[0] + t.sum[1] * t.sum[1] + t.sum[2] * t.sum[2]);
    if (t.pixels < kLinePixels || !(length > 0.0f)) return false;
    u[0] = t.sum[0] / length;
    u[1] = t.sum[1] / length;
    u[2] = t.sum[2] / length;
    return true;
}
void setLine(const LineTally& t, const float u[3], int blockPixels, LineBlock& b) {
    std::memcpy(b.u, u, sizeof b.u);
    b.far = t.farSum / static_cast<float>(t.farCount);
    b.full = t.on >= kFullShare * static_cast<float>(blockPixels);
    b.across = t.across;
    b.along = t.along;
    b.linePixels = t.pixels;
}

// The portable build of a block: lane i is column x0 + i, its sums over the block's rows.
// plate: the block row's plate rows (3 * w floats a row).
void tallyBlockPortable(const CleanPlateConstants& c, const uint8_t* fg, const float* alpha,
                        const float* plate, int x0, int cols, int y0, int rows, LineBlock& b) {
    const int w = c.width;
    const size_t stride = static_cast<size_t>(w) * 4;
    float d[kLanes][kLanes][3];  // [row][lane]
    bool some[kLanes][kLanes];
    float sum[3][kLanes] = {};
    int pixels = 0;
    for (int j = 0; j < rows; ++j) {
        const float* p = plate + static_cast<size_t>(j) * 3 * w;
        const float* a = alpha + static_cast<size_t>(y0 + j) * w;
        for (int i = 0; i < kLanes; ++i) {
            some[j][i] = i < cols && a[x0 + i] >= kLineFrom;
            b.firm += i < cols && a[x0 + i] >= kFirmFrom ? 1 : 0;
            if (!some[j][i]) continue;
            const int x = x0 + i;
            pixelDifference(fg + static_cast<size_t>(y0 + j) * stride + static_cast<size_t>(x) * 4,
                            c.blueScreen, p[x], p[w + x], p[2 * w + x], d[j][i]);
            for (int ch = 0; ch < 3; ++ch) sum[ch][i] += d[j][i][ch];
            ++pixels;
        }
    }
    b.some = pixels;
    LineTally t;
    t.pixels = pixels;
    for (int ch = 0; ch < 3; ++ch) t.sum[ch] = laneSum(sum[ch]);
    float u[3];
    if (!lineDirection(t, u)) return;
    float e[kLanes][kLanes];
    bool lies[kLanes][kLanes];
    float across[kLanes] = {}, along[kLanes] = {}, farthest[kLanes] = {};
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < kLanes; ++i) {
            lies[j][i] = false;
            if (!some[j][i]) continue;
            const float* v = d[j][i];
            e[j][i] = (v[0] * u[0] + v[1] * u[1]) + v[2] * u[2];
            const float off = maxf(((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]) - e[j][i] * e[j][i], 0.0f);
            across[i] += off;
            along[i] += e[j][i] * e[j][i];
            lies[j][i] = onLine(e[j][i], off);
            if (lies[j][i]) {
                farthest[i] = maxf(farthest[i], e[j][i]);
                ++t.on;
            }
        }
    }
    t.across = laneSum(across);
    t.along = laneSum(along);
    for (int i = 0; i < kLanes; ++i) t.farthest = maxf(t.farthest, farthest[i]);
    if (t.farthest < kLeastFar) return;
    float farSum[kLanes] = {};
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < kLanes; ++i) {
            if (!lies[j][i] || e[j][i] < kFarShare * t.farthest) continue;
            farSum[i] += e[j][i];
            ++t.farCount;
        }
    }
    t.farSum = laneSum(farSum);
    setLine(t, u, cols * rows, b);
}

void limitBlockRowPortable(const CleanPlateConstants& c, const uint8_t* fgRow, const float* pr,
                           const float* pk, const float* po, const LineCandidates& candidates, int x0, int x1,
                           float* alpha) {
    for (int x = x0; x < x1; ++x) {
        const float own = alpha[x];
        // A clear pixel stays clear: every limit is above 0 and only pixels of some
        // opacity are raised.
        if (own == 0.0f) continue;
        float d[3];
        pixelDifference(fgRow + static_cast<size_t>(x) * 4, c.blueScreen, pr[x], pk[x], po[x], d);
        const float length2 = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
        for (int n = 0; n < candidates.count; ++n) {
            const LineBlock& line = *candidates.line[n];
            const float e = (d[0] * line.u[0] + d[1] * line.u[1]) + d[2] * line.u[2];
            if (!onLine(e, length2 - e * e)) continue;
            alpha[x] = limitedOpacity(own, lineLimit(line.far, e), candidates.raises[n]);
            break;
        }
    }
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN

using F = __m256;

inline F splat(float v) { return _mm256_set1_ps(v); }
// m ? t : f, lane by lane.
inline F pick(F m, F t, F f) { return _mm256_blendv_ps(f, t, m); }
inline F lessThan(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline F atMost(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
inline F atLeast(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
inline F above(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
// maxf and minf: the instructions return their second operand unless a < b (a > b).
inline F maxv(F a, F b) { return _mm256_max_ps(a, b); }
inline F minv(F a, F b) { return _mm256_min_ps(a, b); }
inline int count(F m) { return __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(m))); }
// The sum of the lanes, in laneSum's order.
inline float laneSumV(F v) {
    alignas(32) float s[kLanes];
    _mm256_store_ps(s, v);
    return laneSum(s);
}
inline float laneMax(F v) {
    alignas(32) float s[kLanes];
    _mm256_store_ps(s, v);
    float m = 0.0f;
    for (float x : s) m = maxf(m, x);
    return m;
}

// Eight pixels' differences from the plate, key space.
struct Differences {
    F d0, d1, d2;
};
inline Differences differencesOf(const uint8_t* px, bool blue, const float* pr, const float* pk,
                                 const float* po) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const F r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte));
    const F g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
    const F b = _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24));
    return {_mm256_sub_ps(r, _mm256_loadu_ps(pr)), _mm256_sub_ps(blue ? b : g, _mm256_loadu_ps(pk)),
            _mm256_sub_ps(blue ? g : b, _mm256_loadu_ps(po))};
}
inline F squaredLength(const Differences& d) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d.d0, d.d0), _mm256_mul_ps(d.d1, d.d1)),
                         _mm256_mul_ps(d.d2, d.d2));
}
inline F along(const Differences& d, const float u[3]) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d.d0, splat(u[0])), _mm256_mul_ps(d.d1, splat(u[1]))),
                         _mm256_mul_ps(d.d2, splat(u[2])));
}
inline F onLineV(F e, F across) {
    const F reach = _mm256_add_ps(_mm256_mul_ps(splat(kPixelSpread), e), splat(kPixelGrain));
    return _mm256_and_ps(above(e, _mm256_setzero_ps()), atMost(across, _mm256_mul_ps(reach, reach)));
}

// A whole block (eight columns) of up to eight rows.
void tallyBlockAvx2(const CleanPlateConstants& c, const uint8_t* fg, const float* alpha, const float* plate,
                    int x0, int y0, int rows, LineBlock& b) {
    const int w = c.width;
    const size_t stride = static_cast<size_t>(w) * 4;
    Differences d[kLanes];
    F some[kLanes];
    F s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0;
    LineTally t;
    // Most blocks of a frame are screen: too few pixels of some opacity to tell a line.
    for (int j = 0; j < rows; ++j) {
        const F a = _mm256_loadu_ps(alpha + static_cast<size_t>(y0 + j) * w + x0);
        some[j] = atLeast(a, splat(kLineFrom));
        b.firm += count(atLeast(a, splat(kFirmFrom)));
        t.pixels += count(some[j]);
    }
    b.some = t.pixels;
    if (t.pixels < kLinePixels) return;
    for (int j = 0; j < rows; ++j) {
        const float* p = plate + static_cast<size_t>(j) * 3 * w + x0;
        d[j] = differencesOf(fg + static_cast<size_t>(y0 + j) * stride + static_cast<size_t>(x0) * 4,
                             c.blueScreen, p, p + w, p + 2 * w);
        s0 = _mm256_add_ps(s0, _mm256_and_ps(some[j], d[j].d0));
        s1 = _mm256_add_ps(s1, _mm256_and_ps(some[j], d[j].d1));
        s2 = _mm256_add_ps(s2, _mm256_and_ps(some[j], d[j].d2));
    }
    t.sum[0] = laneSumV(s0);
    t.sum[1] = laneSumV(s1);
    t.sum[2] = laneSumV(s2);
    float u[3];
    if (!lineDirection(t, u)) return;
    F e[kLanes], lies[kLanes];
    F across = _mm256_setzero_ps(), alongSum = across, farthest = across;
    for (int j = 0; j < rows; ++j) {
        e[j] = along(d[j], u);
        const F off =
            maxv(_mm256_sub_ps(squaredLength(d[j]), _mm256_mul_ps(e[j], e[j])), _mm256_setzero_ps());
        across = _mm256_add_ps(across, _mm256_and_ps(some[j], off));
        alongSum = _mm256_add_ps(alongSum, _mm256_and_ps(some[j], _mm256_mul_ps(e[j], e[j])));
        lies[j] = _mm256_and_ps(some[j], onLineV(e[j], off));
        farthest = pick(lies[j], maxv(farthest, e[j]), farthest);
        t.on += count(lies[j]);
    }
    t.across = laneSumV(across);
    t.along = laneSumV(alongSum);
    t.farthest = laneMax(farthest);
    if (t.farthest < kLeastFar) return;
    const F near = splat(kFarShare * t.farthest);
    F farSum = _mm256_setzero_ps();
    for (int j = 0; j < rows; ++j) {
        const F counted = _mm256_andnot_ps(lessThan(e[j], near), lies[j]);
        farSum = _mm256_add_ps(farSum, _mm256_and_ps(counted, e[j]));
        t.farCount += count(counted);
    }
    t.farSum = laneSumV(farSum);
    setLine(t, u, kLanes * rows, b);
}

void limitBlockRowAvx2(const CleanPlateConstants& c, const uint8_t* fgRow, const float* pr, const float* pk,
                       const float* po, const LineCandidates& candidates, int x0, float* alpha) {
    const Differences d =
        differencesOf(fgRow + static_cast<size_t>(x0) * 4, c.blueScreen, pr + x0, pk + x0, po + x0);
    const F length2 = squaredLength(d);
    const F own = _mm256_loadu_ps(alpha + x0);
    F out = own;
    F done = _mm256_cmp_ps(own, _mm256_setzero_ps(), _CMP_EQ_OQ);
    const F one = splat(1.0f), knee = splat(kKnee);
    for (int n = 0; n < candidates.count && _mm256_movemask_ps(done) != 0xFF; ++n) {
        const LineBlock& line = *candidates.line[n];
        const F e = along(d, line.u);
        const F on = _mm256_andnot_ps(done, onLineV(e, _mm256_sub_ps(length2, _mm256_mul_ps(e, e))));
        if (_mm256_movemask_ps(on) == 0) continue;
        const F share = _mm256_div_ps(_mm256_add_ps(e, splat(kFarGrain)), splat(line.far));
        const F limit = pick(
            atMost(share, knee), share,
            minv(_mm256_add_ps(knee, _mm256_mul_ps(_mm256_sub_ps(share, knee), splat(kKneeSlope))), one));
        F value = minv(own, limit);
        if (candidates.raises[n]) {
            const F raised =
                _mm256_add_ps(_mm256_mul_ps(splat(kRaiseShare), limit), _mm256_mul_ps(splat(kOwnShare), own));
            const F up = _mm256_and_ps(above(limit, own), atLeast(own, splat(kLineFrom)));
            value = pick(atLeast(own, splat(kRaiseFrom)), limit, pick(up, raised, value));
        }
        out = pick(on, value, out);
        done = _mm256_or_ps(done, on);
    }
    _mm256_storeu_ps(alpha + x0, out);
}

VEXA_AVX2_FUNCTIONS_END
#endif

}  // namespace

void tallyLineBlockRow(const CleanPlateConstants& c, const uint8_t* fg, const float* alpha, int by,
                       const float* plate, LineBlock* blocks) {
#ifdef VEXA_LANES_AVX2
    const bool avx2 = kernelPath() == KernelPath::Avx2;
#endif
    const int w = c.width, bw = (w + kBlockSide - 1) / kBlockSide;
    const int y0 = by * kBlockSide, rows = y0 + kBlockSide < c.height ? kBlockSide : c.height - y0;
    for (int bx = 0; bx < bw; ++bx) {
        LineBlock& b = blocks[static_cast<size_t>(by) * bw + bx];
        b = LineBlock{};
        const int x0 = bx * kBlockSide, cols = x0 + kBlockSide < w ? kBlockSide : w - x0;
        b.pixels = cols * rows;
#ifdef VEXA_LANES_AVX2
        if (avx2 && cols == kBlockSide) {
            tallyBlockAvx2(c, fg, alpha, plate, x0, y0, rows, b);
            continue;
        }
#endif
        tallyBlockPortable(c, fg, alpha, plate, x0, cols, y0, rows, b);
    }
}

void limitByLines(const CleanPlateConstants& c, const uint8_t* fgRow, const float* pr, const float* pk,
                  const float* po, const LineCandidates* blockRow, float* alpha) {
#ifdef VEXA_LANES_AVX2
    const bool avx2 = kernelPath() == KernelPath::Avx2;
#endif
    const int w = c.width, bw = (w + kBlockSide - 1) / kBlockSide;
    for (int bx = 0; bx < bw; ++bx) {
        if (blockRow[bx].count == 0) continue;
        const int x0 = bx * kBlockSide, x1 = x0 + kBlockSide < w ? x0 + kBlockSide : w;
#ifdef VEXA_LANES_AVX2
        if (avx2 && x1 - x0 == kBlockSide) {
            limitBlockRowAvx2(c, fgRow, pr, pk, po, blockRow[bx], x0, alpha);
            continue;
        }
#endif
        limitBlockRowPortable(c, fgRow, pr, pk, po, blockRow[bx], x0, x1, alpha);
    }
}

float lineGrainOf(const std::vector<LineBlock>& blocks, std::vector<float>& scratch) {
    scratch.clear();
    for (const LineBlock& b : blocks)
        if (b.linePixels > 0 && b.full)
            scratch.push_back(std::sqrt(b.across / static_cast<float>(b.linePixels)));
    if (scratch.size() < kGrainBlocks) return 0.0f;
    const auto at =
        scratch.begin() + static_cast<std::ptrdiff_t>(kGrainQuantile * static_cast<float>(scratch.size()));
    std::nth_element(scratch.begin(), at, scratch.end());
    return minf(kGrainAllowance * maxf(*at - kGrainCalibrated, 0.0f), kPixelGrain);
}

void holdLines(std::vector<LineBlock>& blocks, bool blueScreen, float lineGrain) {
    const float spread = blueScreen ? kLineSpreadBlue : kLineSpreadGreen;
    for (LineBlock& b : blocks) {
        if (b.linePixels == 0) continue;
        const float pixels = static_cast<float>(b.linePixels);
        const float lengthwise = spread * spread * b.along + lineGrain * lineGrain * pixels;
        if (!(b.across > lengthwise)) {
            b.coherent = true;
            continue;
        }
        if (!blueScreen || !(maxf(maxf(b.u[0], b.u[1]), b.u[2]) >= kLooseBrightens)) continue;
        b.loose = !(b.across > lengthwise + kLooseGrain * kLooseGrain * pixels);
    }
}
