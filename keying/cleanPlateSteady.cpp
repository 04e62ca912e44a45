// The steadying of the foreground (whole-number blends) and of the opacities (single
// precision, no fused operations), so that every build gives the same bytes.
#include "keying/cleanPlateSteady.h"

#include <cstdlib>
#include <cstring>

#include "keying/KernelPath.h"
#include "keying/lanesAvx2.h"

namespace {

// A change of up to kStill levels (the largest of the three channels') is taken for
// grain: blended with the frame before by up to kHold / 256, less and less as the change
// grows, not at all from kMoved levels on.
constexpr int kStill = 3, kMoved = 10, kHold = 128;

// The hold for a change of m levels: kHold up to kStill, falling to 0 at kMoved.
constexpr int holdFor(int m) {
    const int h = kHold * (kMoved - m) / (kMoved - kStill);
    return h < 0 ? 0 : (h > kHold ? kHold : h);
}

// The holds of changes 0 to 15 (0 from kMoved on), for the AVX2 build's byte lookup.
struct HoldTable {
    alignas(16) uint8_t hold[16];
};
constexpr HoldTable holdTable() {
    static_assert(kMoved <= 15, "the hold table covers changes up to 15 levels");
    HoldTable t{};
    for (int m = 0; m < 16; ++m) t.hold[m] = static_cast<uint8_t>(holdFor(m));
    return t;
}
constexpr HoldTable kHoldTable = holdTable();

}  // namespace

// Whole pixel words in and out, so that the loop vectorises (byte stores of three of a
// pixel's four bytes do not). The frame before's alpha byte is never read: it takes the
// row's.
[[gnu::always_inline]] inline void steadyRowBody(uint8_t* fgRow, uint8_t* previousRow, uint8_t* stillRow,
                                                 int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t p, q;
        std::memcpy(&p, fgRow + static_cast<size_t>(x) * 4, 4);
        std::memcpy(&q, previousRow + static_cast<size_t>(x) * 4, 4);
        const int p1 = static_cast<int>((p >> 8) & 0xFFu), p2 = static_cast<int>((p >> 16) & 0xFFu),
                  p3 = static_cast<int>(p >> 24);
        const int d1 = static_cast<int>((q >> 8) & 0xFFu) - p1, d2 = static_cast<int>((q >> 16) & 0xFFu) - p2,
                  d3 = static_cast<int>(q >> 24) - p3;
        int m = std::abs(d1);
        m = std::abs(d2) > m ? std::abs(d2) : m;
        m = std::abs(d3) > m ? std::abs(d3) : m;
        const int hold = holdFor(m);
        stillRow[x] = m <= kStill ? 1 : 0;
        // Rounded to the nearest level (halves up); the result lies between the two
        // colours, so it is a level again.
        const uint32_t s1 = static_cast<uint32_t>(p1 + ((d1 * hold + 128) >> 8));
        const uint32_t s2 = static_cast<uint32_t>(p2 + ((d2 * hold + 128) >> 8));
        const uint32_t s3 = static_cast<uint32_t>(p3 + ((d3 * hold + 128) >> 8));
        const uint32_t out = (p & 0xFFu) | s1 << 8 | s2 << 16 | s3 << 24;
        std::memcpy(fgRow + static_cast<size_t>(x) * 4, &out, 4);
        std::memcpy(previousRow + static_cast<size_t>(x) * 4, &out, 4);
    }
}

#ifdef VEXA_LANES_AVX2
VEXA_AVX2_FUNCTIONS_BEGIN
// Eight pixels at a time in byte and 16-bit lanes, with the body's arithmetic: the
// largest change of a pixel's three colour bytes, its hold from a table (holdFor of 0 to
// 15, 0 beyond), and each channel moved by (d * hold + 128) >> 8 in 16 bits (a hold above
// 0 comes with a change of at most kMoved - 1 levels, so the product stays small; the
// alpha byte's, which may not, is dropped). The row's last width % 8 pixels take the body.
static void steadyRowAvx2(uint8_t* fgRow, uint8_t* previousRow, uint8_t* stillRow, int width) {
    const __m256i holds =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kHoldTable.hold)));
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(0xFFFFFF00u));
    const __m256i lowByte = _mm256_set1_epi32(0xFF), fifteen = _mm256_set1_epi32(15);
    const __m256i stillBelow = _mm256_set1_epi32(kStill + 1), zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi16(128), one = _mm256_set1_epi32(1);
    // The hold, in byte 0 of each pixel, copied into its four bytes.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4,
                                            4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint8_t* f = fgRow + static_cast<size_t>(x) * 4;
        uint8_t* q = previousRow + static_cast<size_t>(x) * 4;
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i diff =
            _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(p, b), _mm256_subs_epu8(b, p)), colour);
        __m256i m = _mm256_max_epu8(diff, _mm256_srli_epi32(diff, 8));
        m = _mm256_and_si256(_mm256_max_epu8(m, _mm256_srli_epi32(m, 16)), lowByte);
        const __m256i still = _mm256_cmpgt_epi32(stillBelow, m);
        const __m256i hold =
            _mm256_shuffle_epi8(_mm256_shuffle_epi8(holds, _mm256_min_epi32(m, fifteen)), spread);
        auto blendHalf = [&](__m256i p16, __m256i b16, __m256i h16) {
            const __m256i d = _mm256_sub_epi16(b16, p16);
            return _mm256_add_epi16(p16,
                                    _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, h16), half), 8));
        };
        const __m256i lo = blendHalf(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(b, zero),
                                     _mm256_unpacklo_epi8(hold, zero));
        const __m256i hi = blendHalf(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(b, zero),
                                     _mm256_unpackhi_epi8(hold, zero));
        const __m256i out = _mm256_blendv_epi8(p, _mm256_packus_epi16(lo, hi), colour);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(f), out);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), out);
        // The eight still flags as bytes: lanes 0-3 and 4-7 packed down in each half.
        const __m256i flags = _mm256_and_si256(still, one);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(flags, flags), zero);
        const __m128i both =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(stillRow + x), both);
    }
    steadyRowBody(fgRow + static_cast<size_t>(x) * 4, previousRow + static_cast<size_t>(x) * 4, stillRow + x,
                  width - x);
}
VEXA_AVX2_FUNCTIONS_END
#endif

void steadyRow(uint8_t* fgRow, uint8_t* previousRow, uint8_t* stillRow, int width) {
#ifdef VEXA_LANES_AVX2
    if (kernelPath() == KernelPath::Avx2) {
        steadyRowAvx2(fgRow, previousRow, stillRow, width);
        return;
    }
#endif
    steadyRowBody(fgRow, previousRow, stillRow, width);
}

[[gnu::always_inline]] inline void steadyOpacitiesBody(float* alpha, float* previous, const uint8_t* still,
                                                       size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float a = alpha[i];
        const bool hold = still[i] != 0 && a > 0.0f && a < 1.0f;
        const float out = hold ? a + (previous[i] - a) * kOpacityHold : a;
        alpha[i] = out;
        previous[i] = out;
    }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] static void steadyOpacitiesAvx2(float* alpha, float* previous, const uint8_t* still,
                                                        size_t count) {
    steadyOpacitiesBody(alpha, previous, still, count);
}
#endif

void steadyOpacities(float* alpha, float* previous, const uint8_t* still, size_t count) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        steadyOpacitiesAvx2(alpha, previous, still, count);
        return;
    }
#endif
    steadyOpacitiesBody(alpha, previous, still, count);
}
