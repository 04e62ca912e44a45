// The steadying of the foreground: whole-number blends, so that every build gives the
// same bytes.
#include "keying/cleanPlateSteady.h"

#include <cstdlib>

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

[[gnu::always_inline]] inline void steadyRowBody(uint8_t* fgRow, uint8_t* previousRow, int width) {
    for (int x = 0; x < width; ++x) {
        uint8_t* p = fgRow + static_cast<size_t>(x) * 4;
        uint8_t* q = previousRow + static_cast<size_t>(x) * 4;
        const int d1 = q[1] - p[1], d2 = q[2] - p[2], d3 = q[3] - p[3];
        int m = std::abs(d1);
        m = std::abs(d2) > m ? std::abs(d2) : m;
        m = std::abs(d3) > m ? std::abs(d3) : m;
        const int hold = holdFor(m);
        // Rounded to the nearest level (halves up).
        p[1] = static_cast<uint8_t>(p[1] + ((d1 * hold + 128) >> 8));
        p[2] = static_cast<uint8_t>(p[2] + ((d2 * hold + 128) >> 8));
        p[3] = static_cast<uint8_t>(p[3] + ((d3 * hold + 128) >> 8));
        q[1] = p[1];
        q[2] = p[2];
        q[3] = p[3];
    }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] static void steadyRowAvx2(uint8_t* fgRow, uint8_t* previousRow, int width) {
    steadyRowBody(fgRow, previousRow, width);
}
#endif

void steadyRow(uint8_t* fgRow, uint8_t* previousRow, int width) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernelPath() == KernelPath::Avx2) {
        steadyRowAvx2(fgRow, previousRow, width);
        return;
    }
#endif
    steadyRowBody(fgRow, previousRow, width);
}
