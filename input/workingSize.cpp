// Working-size rules of the two opens.
#include "input/workingSize.h"

#include <climits>
#include <cmath>

namespace {

// A truncation toward zero that cannot overflow: out-of-range results become 0, which
// the open then refuses as an unusable size.
int truncToInt(double v) {
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return 0;
    return static_cast<int>(v);
}

}  // namespace

FrameSize jobWorkingSize(int W, int H, int sarNum, int sarDen, int requestedW, int requestedH) {
    if (requestedW != 0 || requestedH != 0) return {requestedW, requestedH};
    FrameSize size{W, H};
    if (sarNum != 0 && sarDen != 0 && sarNum != sarDen) {
        if (sarNum < sarDen) {
            size.h = truncToInt(static_cast<double>(H) * sarDen / sarNum);
        } else {
            size.w = truncToInt(static_cast<double>(W) * sarNum / sarDen);
        }
    }
    return size;
}

FrameSize imageWorkingSize(int W, int H, int sarNum, int sarDen, int panelW, int panelH) {
    if (panelW == 0 && panelH == 0) return {W, H};
    double M = static_cast<double>(W) / H;
    if (sarNum != 0 && sarDen != 0 && sarNum != 1 && sarDen != 1) {
        M *= static_cast<double>(sarNum) / sarDen;
    }
    const double P = static_cast<double>(panelW) / panelH;
    if (M > P) return {panelW, truncToInt(panelW / M)};
    if (M < P) return {truncToInt(M * panelH), panelH};
    return {panelW, panelH};
}

FrameSize imageDisplaySize(int W, int H, int sarNum, int sarDen, int panelW, int panelH) {
    if (panelW == 0 && panelH == 0) return {W, H};
    if (sarNum != 0 && sarDen != 0 && sarNum != sarDen) {
        // 32-bit integer arithmetic as the preview always did it, widened so that the
        // product cannot overflow.
        if (sarNum < sarDen) {
            const int64_t h = static_cast<int64_t>(H) * sarDen / sarNum;
            return {W, h > INT_MAX || h < INT_MIN ? 0 : static_cast<int>(h)};
        }
        const int64_t w = static_cast<int64_t>(W) * sarNum / sarDen;
        return {w > INT_MAX || w < INT_MIN ? 0 : static_cast<int>(w), H};
    }
    return {W, H};
}

int64_t workingFrameBytes(FrameSize size) {
    if (size.w <= 0 || size.h <= 0) return -1;
    const int64_t pixels = int64_t{size.w} * size.h;  // fits: both sides are below 2^31
    return pixels > INT_MAX / 4 ? -1 : 4 * pixels;
}
