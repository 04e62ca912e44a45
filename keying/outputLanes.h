// The output end of the advanced keyer in AVX2 lanes, for the plain composite and the
// fine smoothing alike: edgeLight and writeOutputPixel (refineStep.h, outputPixel.h),
// four pixels at a time with the same operations in the same order.
#pragma once

#include "keying/lanesAvx2.h"

#ifdef VEXA_LANES_AVX2
#include <cstdint>

VEXA_AVX2_FUNCTIONS_BEGIN

namespace lanes {

// edgeLight for opacities a over the background planes (br, bgp, bb).
inline V edgeLightV(V a, V br, V bgp, V bb, bool blueScreen) {
    const double w1 = blueScreen ? 0.587 : 0.114;
    const double w2 = blueScreen ? 0.114 : 0.587;
    const V yb = add(add(mul(bb, splat(w1)), mul(bgp, splat(w2))), mul(br, splat(0.299)));
    // The int conversion truncates toward zero, then limits to -130 ... 0.
    V d = _mm256_round_pd(sub(splat(130.0), yb), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    d = pick(gt(d, _mm256_setzero_pd()), _mm256_setzero_pd(), d);
    d = pick(lt(d, splat(-130.0)), splat(-130.0), d);
    const V light = add(splat(130.0), d);
    const V q = dvd(a, add(mul(a, splat(0.75)), dvd(mul(light, mul(a, splat(0.25))), splat(125.0))));
    return mul(sub(splat(1.0), a), mul(sub(q, splat(1.0)), splat(100.0)));
}

// truncToByte into 32-bit lanes.
inline __m128i bytesOf(V v) {
    const V low = pick(ge(v, _mm256_setzero_pd()), v, _mm256_setzero_pd());
    return _mm256_cvttpd_epi32(pick(ge(low, splat(255.0)), splat(255.0), low));
}

// One step of writeOutputPixel: where lead is above 255, the other two are scaled by
// 255 / lead and lead becomes 255.
inline void scaleBack(V& lead, V& other1, V& other2) {
    const V top = splat(255.0);
    const V over = gt(lead, top);
    if (!any(over)) return;
    const V k = dvd(top, lead);
    other1 = pick(over, mul(other1, k), other1);
    other2 = pick(over, mul(other2, k), other2);
    lead = pick(over, top, lead);
}

// writeOutputPixel for the four pixels at out; byte 0 of each (its alpha) stays.
inline void writeOutputLanes(V r, V g, V b, bool blueScreen, uint8_t* out) {
    // Above 255 scales the other two down: G first, then R, then B.
    scaleBack(g, r, b);
    scaleBack(r, g, b);
    scaleBack(b, g, r);
    const __m128i r8 = bytesOf(r);
    const __m128i second = bytesOf(blueScreen ? b : g);
    const __m128i third = bytesOf(blueScreen ? g : b);
    const __m128i kept =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)), _mm_set1_epi32(0xFF));
    const __m128i words = _mm_or_si128(_mm_or_si128(kept, _mm_slli_epi32(r8, 8)),
                                       _mm_or_si128(_mm_slli_epi32(second, 16), _mm_slli_epi32(third, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
}

// The colours (r, g, b) laid over the background planes with opacities a, plus the edge
// light, written out: the end of compositePixel and of a plain smoothed pixel (the two
// products of each sum are added in either order alike).
inline void layOverLanes(V a, V r, V g, V b, V br, V bgp, V bb, bool blueScreen, uint8_t* out) {
    const V na = sub(splat(1.0), a);
    V outR = add(mul(a, r), mul(na, br));
    V outG = add(mul(a, g), mul(na, bgp));
    V outB = add(mul(a, b), mul(na, bb));
    const V edge = both(gt(a, splat(0.2)), lt(a, splat(0.9)));
    if (any(edge)) {
        const V e = edgeLightV(a, br, bgp, bb, blueScreen);
        outR = pick(edge, add(outR, e), outR);
        outG = pick(edge, add(outG, e), outG);
        outB = pick(edge, add(outB, e), outB);
    }
    writeOutputLanes(outR, outG, outB, blueScreen, out);
}

}  // namespace lanes

VEXA_AVX2_FUNCTIONS_END
#endif
