// The luma guide of the clean-plate keyer, block by block: each block near an edge is
// refitted from its own neighbourhood alone, so the result does not depend on how the
// frame was split between threads.
#include "keying/cleanPlateGuide.h"

#include <cstring>

#include "keying/KernelPath.h"
#include "keying/lanesAvx2.h"

namespace {

// The window's radius (the 4:2:0 colour's spread does not grow with the picture).
constexpr int kRadius = 2;
// The luma variance (levels squared) below which the fit leans to the window's mean
// opacity rather than to the luma.
constexpr float kEpsilon = 12.0f;
// A block is refitted when the opacities around it differ by more than this.
constexpr float kEdgeRange = 0.05f;
// A pixel this clear stays as it is: the grain's luma is no subject. (Keeping opaque
// pixels opaque as well cost more at the edges, where the clip levels had read a pixel
// as opaque, than it gave inside.)
constexpr float kKeepClear = 0.0f;

constexpr int kSpan = kBlockSide + 4 * kRadius;  // the block and both windows' reach
constexpr int kSums = kSpan + 1;                 // running sums over the neighbourhood
constexpr int kFit = kBlockSide + 2 * kRadius;   // the windows centred within kRadius of the block
constexpr int kFitSums = kFit + 1;
static_assert(2 * kRadius <= kBlockSide, "the windows reach no further than the blocks around");
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }

inline float lumaOf(const uint8_t* px) {
    return (kLumaR * static_cast<float>(px[1]) + kLumaG * static_cast<float>(px[2])) +
           kLumaB * static_cast<float>(px[3]);
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN
// Four boxes of running sums side by side: rows of sums low and high, columns i0 and i1
// (+ 0 ... 3), as box() gives each.
inline __m256d boxLanes(const double* low, const double* high, int i0, int i1) {
    return _mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(high + i1), _mm256_loadu_pd(low + i1)),
                         _mm256_sub_pd(_mm256_loadu_pd(high + i0), _mm256_loadu_pd(low + i0)));
}

// The fits of row j of windows, four at a time, as guideBlockBody<false> gives each.
void fitWindowRowAvx2(int j, const double (*sumY)[kSums], const double (*sumA)[kSums],
                      const double (*sumYA)[kSums], const double (*sumYY)[kSums], const double (*sumN)[kSums],
                      const bool (*inside)[kSpan], double* fitA, double* fitB, double* fitN) {
    static_assert(kFit % 4 == 0, "a row of windows is whole vectors");
    // Windows centred on row j + kRadius: rows j ... j + 2 kRadius of the sums.
#define VEXA_BOX(t, i) boxLanes(t[j], t[j + 2 * kRadius + 1], i, i + 2 * kRadius + 1)
    for (int i = 0; i < kFit; i += 4) {
        const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), VEXA_BOX(sumN, i));
        const __m256d my = _mm256_mul_pd(VEXA_BOX(sumY, i), inv), ma = _mm256_mul_pd(VEXA_BOX(sumA, i), inv);
        const __m256d cov = _mm256_sub_pd(_mm256_mul_pd(VEXA_BOX(sumYA, i), inv), _mm256_mul_pd(my, ma));
        const __m256d var = _mm256_sub_pd(_mm256_mul_pd(VEXA_BOX(sumYY, i), inv), _mm256_mul_pd(my, my));
        // max(var, 0) is var > 0 ? var : 0, NaNs included.
        const __m256d a = _mm256_div_pd(
            cov, _mm256_add_pd(_mm256_max_pd(var, _mm256_setzero_pd()), _mm256_set1_pd(kEpsilon)));
        const __m256d b = _mm256_sub_pd(ma, _mm256_mul_pd(a, my));
        const bool* in = &inside[j + kRadius][i + kRadius];
        const __m256d fitted = _mm256_castsi256_pd(
            _mm256_set_epi64x(in[3] ? -1 : 0, in[2] ? -1 : 0, in[1] ? -1 : 0, in[0] ? -1 : 0));
        _mm256_storeu_pd(fitA + i, _mm256_and_pd(fitted, a));
        _mm256_storeu_pd(fitB + i, _mm256_and_pd(fitted, b));
        _mm256_storeu_pd(fitN + i, _mm256_and_pd(fitted, _mm256_set1_pd(1.0)));
    }
#undef VEXA_BOX
}

// Row j0 of a whole block's pixels into out, four at a time, as guideBlockBody<false>
// gives each.
void fitPixelRowAvx2(int j0, const double (*sumFitA)[kFitSums], const double (*sumFitB)[kFitSums],
                     const double (*sumFitN)[kFitSums], const float (*luma)[kSpan],
                     const float (*opacity)[kSpan], float* out) {
    static_assert(kBlockSide % 4 == 0, "a block's row is whole vectors");
    const int j1 = j0 + 2 * kRadius + 1;
    for (int i = 0; i < kBlockSide; i += 4) {
        const __m256d inv =
            _mm256_div_pd(_mm256_set1_pd(1.0), boxLanes(sumFitN[j0], sumFitN[j1], i, i + 2 * kRadius + 1));
        const __m256d l = _mm256_cvtps_pd(_mm_loadu_ps(&luma[j0 + 2 * kRadius][i + 2 * kRadius]));
        const __m128 v = _mm256_cvtpd_ps(_mm256_add_pd(
            _mm256_mul_pd(_mm256_mul_pd(boxLanes(sumFitA[j0], sumFitA[j1], i, i + 2 * kRadius + 1), inv), l),
            _mm256_mul_pd(boxLanes(sumFitB[j0], sumFitB[j1], i, i + 2 * kRadius + 1), inv)));
        const __m128 own = _mm_loadu_ps(&opacity[j0 + 2 * kRadius][i + 2 * kRadius]);
        const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        const __m128 kept = _mm_cmp_ps(own, _mm_set1_ps(kKeepClear), _CMP_LE_OQ);
        _mm_storeu_ps(out + i, _mm_blendv_ps(clamped, own, kept));
    }
}
// The neighbourhood of a block whose whole neighbourhood lies in the frame (ox, oy its
// first column and row), eight pixels at a time, and its opacities' least and largest.
void gatherWholeAvx2(const uint8_t* fg, int width, const float* alpha, int ox, int oy, float (*luma)[kSpan],
                     float (*opacity)[kSpan], bool (*inside)[kSpan], float& low, float& high) {
    static_assert(kSpan % 8 == 0, "a row of the neighbourhood is whole vectors");
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256 least = _mm256_set1_ps(1.0f), largest = _mm256_setzero_ps();
    for (int j = 0; j < kSpan; ++j) {
        const size_t at = static_cast<size_t>(oy + j) * width + ox;
        for (int i = 0; i < kSpan; i += 8) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fg + (at + i) * 4));
            const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte));
            const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
            const __m256 b = _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24));
            const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kLumaR), r),
                                                         _mm256_mul_ps(_mm256_set1_ps(kLumaG), g)),
                                           _mm256_mul_ps(_mm256_set1_ps(kLumaB), b));
            _mm256_storeu_ps(&luma[j][i], l);
            const __m256 a = _mm256_loadu_ps(alpha + at + i);
            _mm256_storeu_ps(&opacity[j][i], a);
            // minf(least, a) and maxf(largest, a), lane by lane; the opacities hold no NaN,
            // so the order they are taken in does not matter.
            least = _mm256_min_ps(least, a);
            largest = _mm256_max_ps(largest, a);
        }
        std::memset(inside[j], 1, kSpan);
    }
    alignas(32) float lo[8], hi[8];
    _mm256_store_ps(lo, least);
    _mm256_store_ps(hi, largest);
    for (int i = 0; i < 8; ++i) {
        low = minf(low, lo[i]);
        high = maxf(high, hi[i]);
    }
}
VEXA_AVX2_FUNCTIONS_END
#endif

// One block: x0 ... x1 - 1, y0 ... y1 - 1, refitted into out; false, with out left as
// it was, where the opacities around it differ too little to refit. kAvx2: the fits and
// the pixels four at a time, lane by lane the same operations in the same order (a block
// a whole kBlockSide wide only).
template <bool kAvx2>
[[gnu::always_inline]] inline bool guideBlockBody(const uint8_t* fg, int width, int height,
                                                  const float* alpha, float* out, int x0, int x1, int y0,
                                                  int y1) {
    // The neighbourhood, kSpan square around the block, clamped to the frame.
    const int ox = x0 - 2 * kRadius, oy = y0 - 2 * kRadius;
    float luma[kSpan][kSpan], opacity[kSpan][kSpan];
    bool inside[kSpan][kSpan];
    float low = 1.0f, high = 0.0f;
    const bool whole = ox >= 0 && oy >= 0 && ox + kSpan <= width && oy + kSpan <= height;
    if constexpr (kAvx2) {
#ifdef VEXA_LANES_AVX2
        if (whole) gatherWholeAvx2(fg, width, alpha, ox, oy, luma, opacity, inside, low, high);
#endif
    }
    for (int j = 0; j < kSpan && !(kAvx2 && whole); ++j) {
        const int y = oy + j;
        for (int i = 0; i < kSpan; ++i) {
            const int x = ox + i;
            inside[j][i] = x >= 0 && x < width && y >= 0 && y < height;
            if (!inside[j][i]) {
                luma[j][i] = opacity[j][i] = 0.0f;
                continue;
            }
            const size_t at = static_cast<size_t>(y) * width + x;
            luma[j][i] = lumaOf(fg + at * 4);
            opacity[j][i] = alpha[at];
            low = minf(low, alpha[at]);
            high = maxf(high, alpha[at]);
        }
    }
    if (high - low <= kEdgeRange) return false;
    // Sums over any rectangle of the neighbourhood from its running sums (in double, so
    // that the variance's difference of large sums keeps its digits).
    double sumY[kSums][kSums], sumA[kSums][kSums], sumYA[kSums][kSums], sumYY[kSums][kSums],
        sumN[kSums][kSums];
    for (int i = 0; i < kSums; ++i) {
        sumY[0][i] = sumA[0][i] = sumYA[0][i] = sumYY[0][i] = sumN[0][i] = 0.0;
        sumY[i][0] = sumA[i][0] = sumYA[i][0] = sumYY[i][0] = sumN[i][0] = 0.0;
    }
    for (int j = 0; j < kSpan; ++j) {
        double ry = 0, ra = 0, rya = 0, ryy = 0, rn = 0;
        for (int i = 0; i < kSpan; ++i) {
            const double l = luma[j][i], a = opacity[j][i];
            ry += l;
            ra += a;
            rya += l * a;
            ryy += l * l;
            rn += inside[j][i] ? 1.0 : 0.0;
            sumY[j + 1][i + 1] = sumY[j][i + 1] + ry;
            sumA[j + 1][i + 1] = sumA[j][i + 1] + ra;
            sumYA[j + 1][i + 1] = sumYA[j][i + 1] + rya;
            sumYY[j + 1][i + 1] = sumYY[j][i + 1] + ryy;
            sumN[j + 1][i + 1] = sumN[j][i + 1] + rn;
        }
    }
    // Rows j0 ... j1 - 1, columns i0 ... i1 - 1.
    auto box = [](const auto& t, int j0, int i0, int j1, int i1) {
        return (t[j1][i1] - t[j0][i1]) - (t[j1][i0] - t[j0][i0]);
    };
    // The affine fit opacity = a * luma + b of every window centred within kRadius of
    // the block (outside the frame, none).
    double sumFitA[kFitSums][kFitSums], sumFitB[kFitSums][kFitSums], sumFitN[kFitSums][kFitSums];
    for (int i = 0; i < kFitSums; ++i) {
        sumFitA[0][i] = sumFitB[0][i] = sumFitN[0][i] = 0.0;
        sumFitA[i][0] = sumFitB[i][0] = sumFitN[i][0] = 0.0;
    }
    // The fits first, a row of windows at a time (no window's fit reads another's), then
    // their running sums.
    double fitA[kFit][kFit], fitB[kFit][kFit], fitN[kFit][kFit];
    for (int j = 0; j < kFit; ++j) {
        if constexpr (kAvx2) {
#ifdef VEXA_LANES_AVX2
            fitWindowRowAvx2(j, sumY, sumA, sumYA, sumYY, sumN, inside, fitA[j], fitB[j], fitN[j]);
#endif
        } else {
            for (int i = 0; i < kFit; ++i) {
                const int cj = j + kRadius, ci = i + kRadius;  // the centre in the neighbourhood
                const int j0 = cj - kRadius, i0 = ci - kRadius, j1 = cj + kRadius + 1, i1 = ci + kRadius + 1;
                const bool fitted = inside[cj][ci];
                double a = 0, b = 0;
                if (fitted) {
                    const double inv = 1.0 / box(sumN, j0, i0, j1, i1);
                    const double my = box(sumY, j0, i0, j1, i1) * inv, ma = box(sumA, j0, i0, j1, i1) * inv;
                    const double cov = box(sumYA, j0, i0, j1, i1) * inv - my * ma;
                    const double var = box(sumYY, j0, i0, j1, i1) * inv - my * my;
                    a = cov / ((var > 0.0 ? var : 0.0) + kEpsilon);
                    b = ma - a * my;
                }
                fitA[j][i] = a;
                fitB[j][i] = b;
                fitN[j][i] = fitted ? 1.0 : 0.0;
            }
        }
    }
    for (int j = 0; j < kFit; ++j) {
        double ra = 0, rb = 0, rn = 0;
        for (int i = 0; i < kFit; ++i) {
            ra += fitA[j][i];
            rb += fitB[j][i];
            rn += fitN[j][i];
            sumFitA[j + 1][i + 1] = sumFitA[j][i + 1] + ra;
            sumFitB[j + 1][i + 1] = sumFitB[j][i + 1] + rb;
            sumFitN[j + 1][i + 1] = sumFitN[j][i + 1] + rn;
        }
    }
    // Each pixel: the mean of the fits of the windows that hold it.
    for (int y = y0; y < y1; ++y) {
        if constexpr (kAvx2) {
#ifdef VEXA_LANES_AVX2
            fitPixelRowAvx2(y - y0, sumFitA, sumFitB, sumFitN, luma, opacity,
                            out + static_cast<size_t>(y) * width + x0);
#endif
        } else {
            for (int x = x0; x < x1; ++x) {
                const int fj = y - y0 + kRadius, fi = x - x0 + kRadius;
                const int j0 = fj - kRadius, i0 = fi - kRadius, j1 = fj + kRadius + 1, i1 = fi + kRadius + 1;
                const double inv = 1.0 / box(sumFitN, j0, i0, j1, i1);
                const double l = luma[fj + kRadius][fi + kRadius];
                const float v = static_cast<float>(box(sumFitA, j0, i0, j1, i1) * inv * l +
                                                   box(sumFitB, j0, i0, j1, i1) * inv);
                const float own = opacity[fj + kRadius][fi + kRadius];
                const bool kept = own <= kKeepClear;
                out[static_cast<size_t>(y) * width + x] = kept ? own : minf(maxf(v, 0.0f), 1.0f);
            }
        }
    }
    return true;
}

bool guideBlockPortable(const uint8_t* fg, int width, int height, const float* alpha, float* out, int x0,
                        int x1, int y0, int y1) {
    return guideBlockBody<false>(fg, width, height, alpha, out, x0, x1, y0, y1);
}

#ifdef VEXA_LANES_AVX2
[[gnu::target("avx2")]] bool guideBlockAvx2(const uint8_t* fg, int width, int height, const float* alpha,
                                            float* out, int x0, int x1, int y0, int y1) {
    return guideBlockBody<true>(fg, width, height, alpha, out, x0, x1, y0, y1);
}
#endif

}  // namespace

void guideOpacityByLuma(const uint8_t* fg, int width, int height, const float* alpha,
                        const OpacityBlock* blocks, float* out, uint8_t* refitted, OpacityBlock* outBlocks,
                        int by0, int by1) {
    const bool avx2 = kernelPath() == KernelPath::Avx2;
    const int bw = (width + kBlockSide - 1) / kBlockSide, bh = (height + kBlockSide - 1) / kBlockSide;
    for (int by = by0; by < by1; ++by) {
        const int y0 = by * kBlockSide, y1 = y0 + kBlockSide < height ? y0 + kBlockSide : height;
        for (int bx = 0; bx < bw; ++bx) {
            const size_t b = static_cast<size_t>(by) * bw + bx;
            const int x0 = bx * kBlockSide, x1 = x0 + kBlockSide < width ? x0 + kBlockSide : width;
            // The windows reach 2 * kRadius pixels, less than a block, beyond the block.
            bool allClear = true, allOpaque = true;
            for (int j = by - 1; j <= by + 1; ++j) {
                for (int i = bx - 1; i <= bx + 1; ++i) {
                    if (i < 0 || i >= bw || j < 0 || j >= bh) continue;
                    const OpacityBlock& near = blocks[static_cast<size_t>(j) * bw + i];
                    allClear = allClear && near.clear == near.pixels;
                    allOpaque = allOpaque && near.opaque == near.pixels;
                }
            }
            bool refit = false;
            if (!allClear && !allOpaque) {
#ifdef VEXA_LANES_AVX2
                if (avx2 && x1 - x0 == kBlockSide)
                    refit = guideBlockAvx2(fg, width, height, alpha, out, x0, x1, y0, y1);
                else
                    refit = guideBlockPortable(fg, width, height, alpha, out, x0, x1, y0, y1);
#else
                refit = guideBlockPortable(fg, width, height, alpha, out, x0, x1, y0, y1);
#endif
            }
            refitted[b] = refit ? 1 : 0;
            outBlocks[b] = refit ? tallyOpacityBlock(out, width, x0, x1, y0, y1) : blocks[b];
        }
    }
}

void takeRefittedBlocks(int width, int height, const float* guided, const uint8_t* refitted, float* alpha,
                        int by0, int by1) {
    const int bw = (width + kBlockSide - 1) / kBlockSide;
    for (int by = by0; by < by1; ++by) {
        const int y0 = by * kBlockSide, y1 = y0 + kBlockSide < height ? y0 + kBlockSide : height;
        for (int bx = 0; bx < bw; ++bx) {
            if (refitted[static_cast<size_t>(by) * bw + bx] == 0) continue;
            const int x0 = bx * kBlockSide, x1 = x0 + kBlockSide < width ? x0 + kBlockSide : width;
            for (int y = y0; y < y1; ++y)
                std::memcpy(alpha + static_cast<size_t>(y) * width + x0,
                            guided + static_cast<size_t>(y) * width + x0,
                            static_cast<size_t>(x1 - x0) * sizeof(float));
        }
    }
}
