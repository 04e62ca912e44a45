// The frame analysis: the global key colour from hue and saturation histograms of the
// screen candidates, and the 20 x 20 grid of local key colours.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "keying/KernelPath.h"
#include "keying/KeyWorkers.h"
#include "keying/KeyWorkspace.h"
#include "keying/keyFrame.h"
#include "keying/keyMath.h"
#include "keying/lanesAvx2.h"

namespace {

// A stripe of the analysis is worth a worker from about this many pixels on.
constexpr int64_t kMinPixelsPerStripe = 32768;

// The job's starting screen colour in key space, for a frame without any screen when
// nothing was measured before.
constexpr double kStartKeyR = 80.0, kStartKeyK = 140.0, kStartKeyO = 45.0;

// A candidate's word in the analysis cache: bit 0 candidate, bit 1 votes for the hue
// (saturation above 0.2), bits 2..10 whole hue degrees, bits 11..18 saturation bin,
// bits 19..26 the key channel.
constexpr uint32_t kCandidate = 1u, kVotes = 2u;
inline uint32_t cacheHue(uint32_t w) { return (w >> 2) & 0x1FFu; }
inline uint32_t cacheSat(uint32_t w) { return (w >> 11) & 0xFFu; }
inline uint32_t cacheKey(uint32_t w) { return (w >> 19) & 0xFFu; }

// Lowest index of the largest count; 0 when every count is 0.
int dominantBin(const int32_t* bins, int count) {
    int best = 0;
    for (int i = 1; i < count; ++i) {
        if (bins[i] > bins[best]) best = i;
    }
    return best;
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN
using namespace lanes;

// measureCandidates' words for the four-byte pixels 0 ... quads - 1 (quads a multiple of
// 4), four at a time: the same tests and arithmetic in doubles, the words put together
// and the votes counted per pixel.
void candidateWordsAvx2(const uint8_t* pixels, size_t quads, int keyAt, int otherAt, uint32_t* cache,
                        int32_t* hueBins) {
    const V one = splat(1.0), zero = _mm256_setzero_pd();
    alignas(16) int32_t hue[4], satBin[4];
    for (size_t n = 0; n < quads; n += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + n * 4));
        const V k = byteLanes(px, keyAt);
        V r = byteLanes(px, 1), o = byteLanes(px, otherAt);
        r = pick(eq(r, zero), one, r);
        o = pick(eq(o, zero), one, o);
        const V candidate = both(both(gt(k, splat(30.0)), gt(k, o)), gt(k, r));
        const int candidates = _mm256_movemask_pd(candidate);
        if (candidates == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cache + n), _mm_setzero_si128());
            continue;
        }
        const V sat = dvd(sub(k, _mm256_min_pd(r, o)), k);
        _mm_store_si128(reinterpret_cast<__m128i*>(hue), _mm256_cvttpd_epi32(hueDegreesV(r, k, o)));
        _mm_store_si128(reinterpret_cast<__m128i*>(satBin), _mm256_cvttpd_epi32(mul(splat(200.0), sat)));
        const int votes = _mm256_movemask_pd(gt(sat, splat(0.2)));
        for (int i = 0; i < 4; ++i) {
            if ((candidates >> i & 1) == 0) {
                cache[n + i] = 0;
                continue;
            }
            const uint32_t key = pixels[(n + i) * 4 + keyAt];
            uint32_t word = kCandidate | static_cast<uint32_t>(hue[i]) << 2 |
                            static_cast<uint32_t>(satBin[i]) << 11 | key << 19;
            if ((votes >> i & 1) != 0) {
                word |= kVotes;
                ++hueBins[hue[i]];
            }
            cache[n + i] = word;
        }
    }
}

VEXA_AVX2_FUNCTIONS_END
#endif

// Pass 1 over the pixels first ... first + count - 1: the candidates (tested and measured
// with zero R and O raised to 1) and the hue histogram of those with saturation above 0.2.
void measureCandidates(const KeyState& s, size_t first, size_t count, uint32_t* cache, int32_t* hueBins) {
    const int bpp = s.bytesPerPixel;
    const int keyAt = s.blueScreen ? 3 : 2;
    const int otherAt = s.blueScreen ? 2 : 3;
    const uint8_t* pixels = s.fgPixels + first * bpp;
    size_t start = 0;
#ifdef VEXA_LANES_AVX2
    if (bpp == 4 && kernelPath() == KernelPath::Avx2) {
        start = count / 4 * 4;
        candidateWordsAvx2(pixels, start, keyAt, otherAt, cache, hueBins);
    }
#endif
    for (size_t n = start; n < count; ++n) {
        const uint8_t* px = pixels + n * bpp;
        const int k = px[keyAt];
        const int r = px[1] == 0 ? 1 : px[1];
        const int o = px[otherAt] == 0 ? 1 : px[otherAt];
        if (!(k > 30 && k > o && k > r)) {
            cache[n] = 0;
            continue;
        }
        const int low = r < o ? r : o;
        const double sat = static_cast<double>(k - low) / k;
        const int hue = static_cast<int>(hueDegrees(r, k, o));
        const int satBin = static_cast<int>(200.0 * sat);
        uint32_t word = kCandidate | static_cast<uint32_t>(hue) << 2 | static_cast<uint32_t>(satBin) << 11 |
                        static_cast<uint32_t>(k) << 19;
        if (sat > 0.2) {
            word |= kVotes;
            ++hueBins[hue];
        }
        cache[n] = word;
    }
}

// Passes 2 and 3 over the candidates near the dominant hue: the saturation histogram
// and the brightness sum. The sum is of whole numbers far below 2^53, so the sum of the
// stripes' sums is exactly the sum in scan order.
void measureNearHue(const uint32_t* cache, size_t count, int dominantHue, int32_t* satBins, int64_t& sum,
                    int64_t& samples) {
    for (size_t n = 0; n < count; ++n) {
        const uint32_t w = cache[n];
        if ((w & kCandidate) == 0) continue;
        const int diff = static_cast<int>(cacheHue(w)) - dominantHue;
        if (diff <= -5 || diff >= 5) continue;
        ++satBins[cacheSat(w)];
        sum += cacheKey(w);
        ++samples;
    }
}

// One cell's share of a grid row.
struct CellSums {
    int64_t r = 0, g = 0, b = 0;
    int32_t n = 0;
};

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN

// sampleGrid's test for the four-byte pixels 0 ... quads - 1 of a cell (quads a
// multiple of 4), four at a time; whole-number sums in any order are the same.
CellSums cellSumsAvx2(const uint8_t* pixels, int quads, double minDelta, double referenceHue) {
    const V minD = splat(minDelta), ref = splat(referenceHue), zero = _mm256_setzero_pd();
    V sr = zero, sg = zero, sb = zero, n = zero;
    for (int x = 0; x < quads; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x * 4));
        const V r = byteLanes(px, 1), g = byteLanes(px, 2), b = byteLanes(px, 3);
        const V delta = sub(_mm256_max_pd(r, _mm256_max_pd(g, b)), _mm256_min_pd(r, _mm256_min_pd(g, b)));
        const V wide = gt(delta, minD);
        if (!any(wide)) continue;
        const V hue = pick(ge(delta, splat(10.0)), hueDegreesV(r, g, b), zero);
        const V near = lt(_mm256_andnot_pd(splat(-0.0), sub(hue, ref)), splat(5.0));
        const V taken = both(wide, near);
        sr = add(sr, _mm256_and_pd(taken, r));
        sg = add(sg, _mm256_and_pd(taken, g));
        sb = add(sb, _mm256_and_pd(taken, b));
        n = add(n, _mm256_and_pd(taken, splat(1.0)));
    }
    alignas(32) double totals[4][4];
    _mm256_store_pd(totals[0], sr);
    _mm256_store_pd(totals[1], sg);
    _mm256_store_pd(totals[2], sb);
    _mm256_store_pd(totals[3], n);
    // Every lane's sum is a whole number below 2^53.
    CellSums c;
    for (int i = 0; i < 4; ++i) {
        c.r += static_cast<int64_t>(totals[0][i]);
        c.g += static_cast<int64_t>(totals[1][i]);
        c.b += static_cast<int64_t>(totals[2][i]);
        c.n += static_cast<int32_t>(totals[3][i]);
    }
    return c;
}

VEXA_AVX2_FUNCTIONS_END
#endif

// Pass 4 over rows y0 ... y1 - 1: pixels, with their own R, G, B, near the key colour's
// hue feed their cell. Column x lies in cell (x x 20) / W, so cell cx holds the columns
// from ceil(cx x W / 20) on.
void sampleGrid(const KeyState& s, int y0, int y1, double referenceHue, double referenceDelta,
                AnalysisTallies& t) {
    const int bpp = s.bytesPerPixel;
    const double minDelta = 0.6 * referenceDelta;
    int cellStart[21];
    for (int cx = 0; cx <= 20; ++cx) cellStart[cx] = static_cast<int>((int64_t{cx} * s.width + 19) / 20);
#ifdef VEXA_LANES_AVX2
    const bool fourLanes = bpp == 4 && kernelPath() == KernelPath::Avx2;
#endif
    for (int y = y0; y < y1; ++y) {
        const int cy = static_cast<int>((static_cast<int64_t>(y) * 20) / s.height);
        const uint8_t* row = s.fgPixels + static_cast<size_t>(y) * bpp * s.width;
        for (int cx = 0; cx < 20; ++cx) {
            CellSums sums;
            int start = cellStart[cx];
#ifdef VEXA_LANES_AVX2
            if (fourLanes) {
                const int quads = (cellStart[cx + 1] - start) / 4 * 4;
                sums = cellSumsAvx2(row + static_cast<size_t>(start) * 4, quads, minDelta, referenceHue);
                start += quads;
            }
#endif
            int64_t sr = sums.r, sg = sums.g, sb = sums.b;
            int32_t n = sums.n;
            for (int x = start; x < cellStart[cx + 1]; ++x) {
                const uint8_t* px = row + static_cast<size_t>(x) * bpp;
                const int r = px[1], g = px[2], b = px[3];
                const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
                const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
                const int delta = mx - mn;
                if (!(delta > minDelta)) continue;
                const double hue = delta >= 10 ? hueDegrees(r, g, b) : 0.0;
                if (!(std::fabs(hue - referenceHue) < 5.0)) continue;
                sr += r;
                sg += g;
                sb += b;
                ++n;
            }
            const int cell = cy * 20 + cx;
            t.gridR[cell] += sr;
            t.gridG[cell] += sg;
            t.gridB[cell] += sb;
            t.gridCount[cell] += n;
        }
    }
}

void finishGrid(KeyState& s) {
    for (int cell = 0; cell < 400; ++cell) {
        if (s.keyGridCount[cell] > 5) {
            s.keyGridR[cell] = s.keyGridR[cell] / s.keyGridCount[cell];
            s.keyGridG[cell] = s.keyGridG[cell] / s.keyGridCount[cell];
            s.keyGridB[cell] = s.keyGridB[cell] / s.keyGridCount[cell];
        } else {
            s.keyGridR[cell] = s.keyColorR;
            s.keyGridG[cell] = s.keyColorG;
            s.keyGridB[cell] = s.keyColorB;
        }
    }
    // Thin cells take the mean of their measured neighbours; counts stay, so a filled
    // cell never feeds another.
    for (int cy = 0; cy < 20; ++cy) {
        for (int cx = 0; cx < 20; ++cx) {
            const int cell = cy * 20 + cx;
            if (s.keyGridCount[cell] > 5) continue;
            double r = 0.0, g = 0.0, b = 0.0;
            int n = 0;
            for (int ny = cy - 1; ny <= cy + 1; ++ny) {
                for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                    if (nx < 0 || nx >= 20 || ny < 0 || ny >= 20) continue;
                    const int other = ny * 20 + nx;
                    if (s.keyGridCount[other] <= 5) continue;
                    r = r + s.keyGridR[other];
                    g = g + s.keyGridG[other];
                    b = b + s.keyGridB[other];
                    ++n;
                }
            }
            if (n > 0) {
                s.keyGridR[cell] = r / n;
                s.keyGridG[cell] = g / n;
                s.keyGridB[cell] = b / n;
            } else {
                s.keyGridR[cell] = s.keyColorR;
                s.keyGridG[cell] = s.keyColorG;
                s.keyGridB[cell] = s.keyColorB;
            }
        }
    }
}

// Pixels of the rows y0 ... y1 - 1.
size_t stripePixels(const KeyState& s, int y0, int y1) { return static_cast<size_t>(y1 - y0) * s.width; }

}  // namespace

void analyseFrame(KeyState& s) {
    if (s.fgPixels == nullptr || s.width <= 0 || s.height <= 0 || s.bytesPerPixel < 4) return;
    const bool measuredBefore = s.keyColorR >= 1.0 && s.keyColorG >= 1.0 && s.keyColorB >= 1.0;
    const double previousR = s.keyColorR, previousG = s.keyColorG, previousB = s.keyColorB;

    // Every pass splits the frame into the same stripes, so a stripe's workspace holds
    // its candidate words and tallies from one pass to the next. Counts are summed over
    // the stripes in whole numbers: the same as one count in scan order.
    auto candidates = [&](int y0, int y1, int, KeyWorkspace& ws) {
        ws.prepareAnalysis(stripePixels(s, y0, y1));
        ws.tallies = AnalysisTallies{};
        measureCandidates(s, static_cast<size_t>(y0) * s.width, stripePixels(s, y0, y1),
                          ws.analysisCache.data(), ws.tallies.hueBins);
    };
    const int stripes = forEachStripe(s.width, s.height, kMinPixelsPerStripe, candidates);
    int32_t bins[512] = {};
    for (int i = 0; i < stripes; ++i)
        for (int b = 0; b < 512; ++b) bins[b] += stripeWorkspace(i).tallies.hueBins[b];
    s.keyColorR = s.keyColorG = s.keyColorB = 0.0;
    const int dominantHue = dominantBin(bins, 360);

    auto nearHue = [&](int y0, int y1, int, KeyWorkspace& ws) {
        measureNearHue(ws.analysisCache.data(), stripePixels(s, y0, y1), dominantHue, ws.tallies.satBins,
                       ws.tallies.keySum, ws.tallies.samples);
    };
    forEachStripe(s.width, s.height, kMinPixelsPerStripe, nearHue);
    for (int32_t& bin : bins) bin = 0;
    int64_t sum = 0, samples = 0;
    for (int i = 0; i < stripes; ++i) {
        const AnalysisTallies& t = stripeWorkspace(i).tallies;
        for (int b = 0; b < 256; ++b) bins[b] += t.satBins[b];
        sum += t.keySum;
        samples += t.samples;
    }
    const double sigma = dominantBin(bins, 200) / 200.0;

    if (samples > 0) {
        const double v = static_cast<double>(sum) / samples;
        s.keyColorG = v;
        const double a = std::abs(120 - dominantHue);
        if (dominantHue <= 120) {
            const double lo = v - v * sigma;
            s.keyColorB = lo;
            s.keyColorR = lo + ((v - lo) * a) / 60.0;
        } else if (dominantHue < 240) {
            const double lo = v - sigma * v;
            s.keyColorR = lo;
            s.keyColorB = ((v - lo) * a) / 60.0 + lo;
        }
        if (s.keyColorR < 1.0) s.keyColorR = 1.0;
        if (s.keyColorG < 1.0) s.keyColorG = 1.0;
        if (s.keyColorB < 1.0) s.keyColorB = 1.0;
    } else if (measuredBefore) {
        // No screen in this frame: the last measured colour stays.
        s.keyColorR = previousR;
        s.keyColorG = previousG;
        s.keyColorB = previousB;
    } else {
        s.keyColorR = kStartKeyR;
        s.keyColorG = kStartKeyK;
        s.keyColorB = kStartKeyO;
    }

    for (int cell = 0; cell < 400; ++cell) {
        s.keyGridR[cell] = s.keyGridG[cell] = s.keyGridB[cell] = 0.0;
        s.keyGridCount[cell] = 0;
    }
    const double kr = s.keyColorR, kg = s.keyColorG, kb = s.keyColorB;
    const double kMax = kr > kg ? (kr > kb ? kr : kb) : (kg > kb ? kg : kb);
    const double kMin = kr < kg ? (kr < kb ? kr : kb) : (kg < kb ? kg : kb);
    const double referenceDelta = kMax - kMin;
    const double referenceHue = referenceDelta == 0.0 ? 0.0 : hueDegrees(kr, kg, kb);
    auto grid = [&](int y0, int y1, int, KeyWorkspace& ws) {
        sampleGrid(s, y0, y1, referenceHue, referenceDelta, ws.tallies);
    };
    forEachStripe(s.width, s.height, kMinPixelsPerStripe, grid);
    // Sums of whole numbers far below 2^53: exactly the doubles summed in scan order.
    for (int i = 0; i < stripes; ++i) {
        const AnalysisTallies& t = stripeWorkspace(i).tallies;
        for (int cell = 0; cell < 400; ++cell) {
            s.keyGridR[cell] += static_cast<double>(t.gridR[cell]);
            s.keyGridG[cell] += static_cast<double>(t.gridG[cell]);
            s.keyGridB[cell] += static_cast<double>(t.gridB[cell]);
            s.keyGridCount[cell] += t.gridCount[cell];
        }
    }
    finishGrid(s);
}
