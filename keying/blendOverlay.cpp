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

void blendPixels(uint8_t* fg, const uint8_t* overlay, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        uint8_t* p = fg + k * 4;
        const uint8_t* o = overlay + k * 4;
        const double alpha = o[0] / 255.0;
        const double beta = 1.0 - alpha;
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
