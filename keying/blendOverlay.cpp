// The overlay blend: the overlay's straight alpha lays its colour over the keyed frame,
// which keeps its own alpha byte.
#include <cstddef>

#include "input/myMovie.h"
#include "keying/KernelPath.h"
#include "keying/KeyWorkers.h"
#include "keying/keyMath.h"
#include "keying/outputLanes.h"
#include "keying/simpleKey.h"
#include "toolbox/debugLog.h"

namespace {

constexpr int64_t kMinPixelsPerStripe = 65536;

// The overlay's alpha as a fraction and its complement, for every alpha byte.
struct AlphaTable {
    double alpha[256], beta[256];
    AlphaTable() {
        for (int v = 0; v < 256; ++v) {
            // The ends are exact: byte 0 gives 0 and 1, leaving the frame's colour as it is; byte
            // 255 gives 1 and 0, replacing it with the overlay's.
            alpha[v] = v / 255.0;
            beta[v] = 1.0 - alpha[v];
        }
    }
};

// Blends in place: byte 0 of an overlay pixel weighs bytes 1 to 3 of both, and byte 0 of fg is
// never written.
void blendPixels(uint8_t* fg, const uint8_t* overlay, int64_t count) {
    static const AlphaTable table;
    for (int64_t k = 0; k < count; ++k) {
        uint8_t* p = fg + k * 4;
        const uint8_t* o = overlay + k * 4;
        // With an alpha byte of 128, a frame value of 100 and an overlay value of 200 give 100 *
        // 0.498 + 200 * 0.502 = 150.196, stored as 150.
        const double alpha = table.alpha[o[0]];
        const double beta = table.beta[o[0]];
        // Truncation, not rounding: an equal overlay pixel can come out one lower.
        p[1] = truncToByte(p[1] * beta + o[1] * alpha);
        p[2] = truncToByte(p[2] * beta + o[2] * alpha);
        p[3] = truncToByte(p[3] * beta + o[3] * alpha);
    }
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN
using namespace lanes;

// blendPixels four pixels at a time: alpha is the table's v / 255 and beta 1 - alpha.
void blendPixelsAvx2(uint8_t* fg, const uint8_t* overlay, int64_t count) {
    // Whole groups of four only: a count of 10 gives 8 here and leaves 2 for the scalar call at
    // the end.
    const int64_t quads = count / 4 * 4;
    for (int64_t k = 0; k < quads; k += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fg + k * 4));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlay + k * 4));
        const V alpha = dvd(byteLanes(o, 0), splat(255.0));
        const V beta = sub(splat(1.0), alpha);
        const __m128i r = bytesOf(add(mul(byteLanes(f, 1), beta), mul(byteLanes(o, 1), alpha)));
        const __m128i g = bytesOf(add(mul(byteLanes(f, 2), beta), mul(byteLanes(o, 2), alpha)));
        const __m128i b = bytesOf(add(mul(byteLanes(f, 3), beta), mul(byteLanes(o, 3), alpha)));
        // The low byte of each 32-bit lane is the pixel's byte 0, so this mask carries the frame's
        // own alpha through; r, g and b must each stay within 0 to 255 or the shifts below would
        // spill into a neighbouring byte.
        const __m128i kept = _mm_and_si128(f, _mm_set1_epi32(0xFF));
        const __m128i words = _mm_or_si128(_mm_or_si128(kept, _mm_slli_epi32(r, 8)),
                                           _mm_or_si128(_mm_slli_epi32(g, 16), _mm_slli_epi32(b, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(fg + k * 4), words);
    }
    blendPixels(fg + quads * 4, overlay + quads * 4, count - quads);
}

VEXA_AVX2_FUNCTIONS_END
#endif

void blendRange(uint8_t* fg, const uint8_t* overlay, int64_t count) {
#ifdef VEXA_LANES_AVX2
    if (kernelPath() == KernelPath::Avx2) {
        blendPixelsAvx2(fg, overlay, count);
        return;
    }
#endif
    blendPixels(fg, overlay, count);
}

}  // namespace

// Both pictures must be packed rows of width * 4 bytes. An empty size returns before the null
// check, so it logs nothing.
void blendOverlay(uint8_t* fg, const uint8_t* overlay, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (fg == nullptr || overlay == nullptr) {
        debugLog("*** blendOverlay: no picture to blend");
        return;
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    // No pixel's result depends on another's, so the rows can be blended in any order.
    forEachStripe(width, height, kMinPixelsPerStripe, [&](int y0, int y1, int, KeyWorkspace&) {
        blendRange(fg + y0 * stride, overlay + y0 * stride, static_cast<int64_t>(y1 - y0) * width);
    });
}

// The size comes from the foreground alone, so the overlay's buffer must have the same row width
// and at least as many rows.
void blendOverlay(myMovie& foreground, const myMovie& overlay) {
    blendOverlay(foreground.rgbBuffer, overlay.rgbBuffer, foreground.workingW, foreground.workingH);
}
