// Tiny ARGB32 frames for the keying tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Vexa_Toolbox.h"

namespace keytest {

using Pixel = std::array<uint8_t, 4>;  // A, R, G, B

struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> bytes;
    Frame(int width, int height, Pixel fill)
        : w(width), h(height), bytes(static_cast<size_t>(width) * height * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, fill);
    }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    void set(int x, int y, Pixel p) {
        for (int i = 0; i < 4; ++i) bytes[(static_cast<size_t>(y) * w + x) * 4 + i] = p[i];
    }
    Pixel at(int x, int y) const {
        Pixel p;
        for (int i = 0; i < 4; ++i) p[i] = bytes[(static_cast<size_t>(y) * w + x) * 4 + i];
        return p;
    }
};

// Settings a job would start from: every percent neutral, no crop, no switch.
inline KeySettings neutralSettings() {
    KeySettings s{};
    s.analysisInterval = 1;
    s.keyColorLevel = 100;
    s.keyTolerance = 100;
    s.alphaBias = 100;
    s.fgBrightness = s.fgContrast = s.fgColorShift = 100;
    s.bgBrightness = s.bgContrast = s.bgColorShift = 100;
    return s;
}

}  // namespace keytest
