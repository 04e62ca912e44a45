// The overlay blend: the overlay's straight alpha lays its colour over the keyed frame,
// which keeps its own alpha byte.
#include <cstddef>

#include "input/myMovie.h"
#include "keying/KeyWorkers.h"
#include "keying/keyMath.h"
#include "keying/simpleKey.h"
#include "toolbox/debugLog.h"

namespace {

constexpr int64_t kMinPixelsPerStripe = 65536;

// The overlay's alpha as a fraction and its complement, for every alpha byte.
struct AlphaTable {
    double alpha[256], beta[256];
    AlphaTable() {
        for (int v = 0; v < 256; ++v) {
            alpha[v] = v / 255.0;
            beta[v] = 1.0 - alpha[v];
        }
    }
};

void blendPixels(uint8_t* fg, const uint8_t* overlay, int64_t count) {
    static const AlphaTable table;
    for (int64_t k = 0; k < count; ++k) {
        uint8_t* p = fg + k * 4;
        const uint8_t* o = overlay + k * 4;
        const double alpha = table.alpha[o[0]];
        const double beta = table.beta[o[0]];
        // Truncation, not rounding: an equal overlay pixel can come out one lower.
        p[1] = truncToByte(p[1] * beta + o[1] * alpha);
        p[2] = truncToByte(p[2] * beta + o[2] * alpha);
        p[3] = truncToByte(p[3] * beta + o[3] * alpha);
    }
}

}  // namespace

void blendOverlay(uint8_t* fg, const uint8_t* overlay, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (fg == nullptr || overlay == nullptr) {
        debugLog("*** blendOverlay: no picture to blend");
        return;
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    forEachStripe(width, height, kMinPixelsPerStripe, [&](int y0, int y1, int, KeyWorkspace&) {
        blendPixels(fg + y0 * stride, overlay + y0 * stride, static_cast<int64_t>(y1 - y0) * width);
    });
}

void blendOverlay(myMovie& foreground, const myMovie& overlay) {
    blendOverlay(foreground.rgbBuffer, overlay.rgbBuffer, foreground.workingW, foreground.workingH);
}
