// The hard key: every pixel outside the crop margins or dominated by the screen colour
// takes the background pixel, alpha included.
#include "keying/simpleKey.h"

#include <cmath>
#include <cstring>

#include "input/myMovie.h"
#include "keying/KeyWorkers.h"
#include "toolbox/debugLog.h"

namespace {

// A stripe of the hard key is worth a worker from about this many pixels on.
constexpr int64_t kMinPixelsPerStripe = 65536;

// A percent of half the dimension, floored. The percent enters as unsigned, so a
// negative one gives a huge margin; 64 bits keep that from overflowing.
int64_t halfMargin(int dimension, int32_t percent, bool dimensionFirst) {
    const double half = static_cast<double>(static_cast<uint32_t>(dimension)) * 0.5;
    const double share = static_cast<double>(static_cast<uint32_t>(percent)) * 0.01;
    return static_cast<int64_t>(std::floor(dimensionFirst ? half * share : share * half));
}

// For byte values G > 1.2 x B (the double 1.2 times the byte, rounded to double) is
// exactly the integer test 5G > 6B: the rounded product never falls below 6B / 5.
inline bool dominates(int key, int other1, int other2) {
    return 5 * key > 6 * other1 && 5 * key > 6 * other2 && key > 30;
}

void keyRow(uint8_t* fg, const uint8_t* bg, int width, int64_t left, int64_t lastKept, bool rowKept,
            bool blueScreen) {
    for (int x = 0; x < width; ++x) {
        uint8_t* p = fg + static_cast<size_t>(x) * 4;
        const uint8_t* b = bg + static_cast<size_t>(x) * 4;
        bool replace;
        if (!rowKept || x < left || x > lastKept) {
            replace = true;
        } else if (blueScreen) {
            replace = dominates(p[3], p[2], p[1]);
        } else {
            replace = dominates(p[2], p[3], p[1]);
        }
        if (replace) std::memcpy(p, b, 4);
    }
}

}  // namespace

void simpleKey(uint8_t* fg, const uint8_t* bg, int width, int height, const KeySettings& settings) {
    if (width <= 0 || height <= 0) return;
    if (fg == nullptr || bg == nullptr) {
        debugLog("*** simpleKey: no picture to key");
        return;
    }
    const int64_t left = halfMargin(width, settings.cropLeft, true);
    const int64_t right = halfMargin(width, settings.cropRight, false);
    const int64_t top = halfMargin(height, settings.cropTop, true);
    const int64_t bottom = halfMargin(height, settings.cropBottom, false);
    // Both upper bounds are inclusive: x <= W - right, y <= H - bottom.
    const int64_t lastColumn = static_cast<int64_t>(width) - right;
    const int64_t lastRow = static_cast<int64_t>(height) - bottom;
    const bool blue = settings.blueScreen != 0;
    const size_t stride = static_cast<size_t>(width) * 4;
    forEachStripe(width, height, kMinPixelsPerStripe, [&](int y0, int y1, int, KeyWorkspace&) {
        for (int y = y0; y < y1; ++y) {
            const bool rowKept = y >= top && y <= lastRow;
            keyRow(fg + y * stride, bg + y * stride, width, left, lastColumn, rowKept, blue);
        }
    });
}

void simpleKey(myMovie& foreground, const KeySettings& settings, const myMovie& background) {
    simpleKey(foreground.rgbBuffer, background.rgbBuffer, foreground.workingW, foreground.workingH, settings);
}
