#include "job/inputLooping.h"

#include "input/myMovie.h"
#include "toolbox/debugLog.h"

int readBackgroundFrame(myMovie& background, PlacementWords placement, int64_t& bgFrameNumber) {
    if (background.getNextFrame(placement.zoom, placement.shiftX, placement.shiftY, defaultFillColor) == 0)
        return 0;
    if (background.scalerFailed) return kInputNotScalable;
    if (bgFrameNumber == 1) {
        // A background that ends after one picture is a still image: keep the picture.
        bgFrameNumber = 0;
        return 0;
    }
    if (background.resetToStart() < 0) debugLog("*********** bgMovie.resetToStart() returned failure (<0)");
    debugLog("Resetting BG frame number from %d to 0", static_cast<int>(bgFrameNumber));
    bgFrameNumber = 0;
    if (background.getNextFrame(placement.zoom, placement.shiftX, placement.shiftY, defaultFillColor) != 0) {
        if (background.scalerFailed) return kInputNotScalable;
        debugLog(
            "!!! ***** possible failure on first read of reset background movie.\n\t(resetToStart does not "
            "seem to work well with still images (they don't have timestamps))");
    }
    return 0;
}

int readOverlayFrame(myMovie& overlay, OverlayLoop& loop) {
    // A still's rewind and read would only decode and place the same picture again.
    if (loop.still) return 0;
    if (overlay.getNextFrame(0, 0, 0, defaultFillColor) == 0) {
        ++loop.picturesSinceRewind;
        return 0;
    }
    if (overlay.scalerFailed) return kInputNotScalable;
    if (loop.picturesSinceRewind == 1) {
        loop.still = true;
        return 0;
    }
    if (overlay.resetToStart() < 0) debugLog("*********** overlayMovie.resetToStart() returned failure (<0)");
    loop.picturesSinceRewind = 0;
    if (overlay.getNextFrame(0, 0, 0, defaultFillColor) != 0) {
        if (overlay.scalerFailed) return kInputNotScalable;
        debugLog("!!! ***** possible failure on first read of reset overlay movie.");
        return 0;
    }
    loop.picturesSinceRewind = 1;
    return 0;
}
