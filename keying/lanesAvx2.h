// Four-lane helpers for the keyer's AVX2 kernels. Each applies one IEEE operation, or
// a comparison as C++ writes it, to four doubles at once, so that a kernel written with
// them does what the per-pixel functions do, lane by lane, in the same order.
// VEXA_LANES_AVX2 is defined where they exist (x86); the functions that use them must
// be built for AVX2 themselves.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define VEXA_LANES_AVX2 1
#include <immintrin.h>

// Every function between these two is built for AVX2 (clang ignores GCC's pragma).
#if defined(__clang__)
#define VEXA_AVX2_FUNCTIONS_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VEXA_AVX2_FUNCTIONS_END _Pragma("clang attribute pop")
#else
#define VEXA_AVX2_FUNCTIONS_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VEXA_AVX2_FUNCTIONS_END _Pragma("GCC pop_options")
#endif

VEXA_AVX2_FUNCTIONS_BEGIN

namespace lanes {

using V = __m256d;

inline V splat(double v) { return _mm256_set1_pd(v); }
inline V add(V a, V b) { return _mm256_add_pd(a, b); }
inline V sub(V a, V b) { return _mm256_sub_pd(a, b); }
inline V mul(V a, V b) { return _mm256_mul_pd(a, b); }
inline V dvd(V a, V b) { return _mm256_div_pd(a, b); }
// Comparisons as C++ writes them: false when either side is a NaN.
inline V lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline V le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline V gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline V ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
inline V eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline V both(V m, V n) { return _mm256_and_pd(m, n); }
inline V either(V m, V n) { return _mm256_or_pd(m, n); }
inline V butNot(V m, V n) { return _mm256_andnot_pd(n, m); }  // m and not n
// m ? t : f, lane by lane.
inline V pick(V m, V t, V f) { return _mm256_blendv_pd(f, t, m); }
inline V allLanes(bool b) { return _mm256_castsi256_pd(_mm256_set1_epi64x(b ? -1 : 0)); }
inline bool any(V m) { return _mm256_movemask_pd(m) != 0; }
inline bool all(V m) { return _mm256_movemask_pd(m) == 0xF; }

// keyDivisor: k + (k == 0 ? 1 : 0).
inline V divisor(V k) { return add(k, _mm256_and_pd(eq(k, _mm256_setzero_pd()), splat(1.0))); }
// clamp255. max(0, v) is v < 0 ? 0 : v and min(255, l) is l > 255 ? 255 : l, for NaNs
// and signed zeros too: the instructions return their second operand unless the
// comparison holds.
inline V clamp255v(V v) { return _mm256_min_pd(splat(255.0), _mm256_max_pd(_mm256_setzero_pd(), v)); }

// Byte c (0 A, 1 R, 2 G, 3 B) of four ARGB32 pixels, as doubles.
inline V byteLanes(__m128i pixels, int c) {
    return _mm256_cvtepi32_pd(
        _mm_and_si128(_mm_srl_epi32(pixels, _mm_cvtsi32_si128(8 * c)), _mm_set1_epi32(0xFF)));
}

// Three channels of four pixels.
struct RgbLanes {
    V r, g, b;
};

// colorBalance.
inline RgbLanes colorBalanceV(V r, V g, V b, V shiftV, V shiftU) {
    const V y = add(add(mul(g, splat(0.587)), mul(r, splat(0.299))), mul(splat(0.114), b));
    const V v = add(sub(sub(mul(r, splat(0.615)), mul(g, splat(0.515))), mul(b, splat(0.1))), shiftV);
    const V u = add(sub(mul(b, splat(0.437)), add(mul(g, splat(0.289)), mul(r, splat(0.147)))), shiftU);
    return {add(y, mul(splat(1.14), v)), sub(sub(y, mul(splat(0.394), u)), mul(v, splat(0.581))),
            add(y, mul(splat(2.028), u))};
}

// hueDegrees for four colours whose max - min is above 0 (other lanes give any value):
// the three terms computed for every lane, the one formula of its largest channel taken.
inline V hueDegreesV(V r, V k, V o) {
    const V mx = _mm256_max_pd(r, _mm256_max_pd(k, o)), mn = _mm256_min_pd(r, _mm256_min_pd(k, o));
    const V delta = sub(mx, mn), sixty = splat(60.0), half = splat(180.0);
    const V tR = add(dvd(mul(sub(mx, r), sixty), delta), half);
    const V tK = add(dvd(mul(sub(mx, k), sixty), delta), half);
    const V tO = add(dvd(mul(sub(mx, o), sixty), delta), half);
    V h = sub(add(tK, splat(240.0)), tR);
    h = pick(eq(mx, k), sub(add(tR, splat(120.0)), tO), h);
    h = pick(eq(mx, r), sub(tO, tK), h);
    h = pick(lt(h, _mm256_setzero_pd()), add(h, splat(360.0)), h);
    return pick(ge(h, splat(360.0)), sub(h, splat(360.0)), h);
}

}  // namespace lanes

VEXA_AVX2_FUNCTIONS_END
#endif
