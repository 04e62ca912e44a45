// The steadying of the foreground: whole-number blends, so that every build gives the
// same bytes.
#include "keying/cleanPlateSteady.h"

#include <array>
#include <cstdlib>

namespace {

// A change of up to kStill levels (the largest of the three channels') is taken for
// grain: blended with the frame before by up to kHold / 256, less and less as the change
// grows, not at all from kMoved levels on.
constexpr int kStill = 3, kMoved = 10, kHold = 128;

constexpr std::array<int, 256> holdTable() {
    std::array<int, 256> t{};
    for (int d = 0; d < 256; ++d) {
        if (d <= kStill) t[static_cast<size_t>(d)] = kHold;
        else if (d >= kMoved) t[static_cast<size_t>(d)] = 0;
        else t[static_cast<size_t>(d)] = kHold * (kMoved - d) / (kMoved - kStill);
    }
    return t;
}
constexpr std::array<int, 256> kHoldOf = holdTable();

}  // namespace

void steadyRow(uint8_t* fgRow, uint8_t* previousRow, int width) {
    for (int x = 0; x < width; ++x) {
        uint8_t* p = fgRow + static_cast<size_t>(x) * 4;
        uint8_t* q = previousRow + static_cast<size_t>(x) * 4;
        const int d1 = q[1] - p[1], d2 = q[2] - p[2], d3 = q[3] - p[3];
        int m = std::abs(d1);
        m = std::abs(d2) > m ? std::abs(d2) : m;
        m = std::abs(d3) > m ? std::abs(d3) : m;
        const int hold = kHoldOf[static_cast<size_t>(m)];
        // Rounded to the nearest level, halves away from the pixel's own colour.
        p[1] = static_cast<uint8_t>(p[1] + (d1 * hold + (d1 >= 0 ? 128 : -128)) / 256);
        p[2] = static_cast<uint8_t>(p[2] + (d2 * hold + (d2 >= 0 ? 128 : -128)) / 256);
        p[3] = static_cast<uint8_t>(p[3] + (d3 * hold + (d3 >= 0 ? 128 : -128)) / 256);
        q[1] = p[1];
        q[2] = p[2];
        q[3] = p[3];
    }
}
