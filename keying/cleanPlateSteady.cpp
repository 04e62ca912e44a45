// The steadying of the foreground (whole-number blends) and of the opacities (single
// precision, no fused operations), so that every build gives the same bytes.
#include "keying/cleanPlateSteady.h"

#include <cstdlib>
#include <cstring>

#include "keying/KernelPath.h"

namespace {

// A change of up to kStill levels (the largest of the three channels') is taken for
// grain: blended with the frame before by up to kHold / 256, less and less as the change
// grows, not at all from kMoved levels on.
constexpr int kStill = 3, kMoved = 10, kHold = 128;

// The hold for a change of m levels: kHold up to kStill, falling to 0 at kMoved.
inline int holdFor(int m) {
    const int h = kHold * (kMoved - m) / (kMoved - kStill);
    return h < 0 ? 0 : (h > kHold ? kHold : h);
}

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

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] static void steadyRowAvx2(uint8_t* fgRow, uint8_t* previousRow, uint8_t* stillRow,
                                                  int width) {
    steadyRowBody(fgRow, previousRow, stillRow, width);
}
#endif

void steadyRow(uint8_t* fgRow, uint8_t* previousRow, uint8_t* stillRow, int width) {
#if defined(__x86_64__) || defined(__i386__)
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
