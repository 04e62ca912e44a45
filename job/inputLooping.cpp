#include "job/inputLooping.h"

#include "input/myMovie.h"
#include "toolbox/debugLog.h"

void readBackgroundFrame(myMovie& background, PlacementWords placement, int64_t& bgFrameNumber) {
    if (background.getNextFrame(placement.zoom, placement.shiftX, placement.shiftY, defaultFillColor) == 0)
        return;
    if (bgFrameNumber == 1) {
        // A background that ends after one picture is a still image: keep the picture.
        bgFrameNumber = 0;
        return;
    }
    if (background.resetToStart() < 0) debugLog("*********** bgMovie.resetToStart() returned failure (<0)");
    debugLog("Resetting BG frame number from %d to 0", static_cast<int>(bgFrameNumber));
    bgFrameNumber = 0;
    if (background.getNextFrame(placement.zoom, placement.shiftX, placement.shiftY, defaultFillColor) != 0)
        debugLog(
            "!!! ***** possible failure on first read of reset background movie.\n\t(resetToStart does not "
            "seem to work well with still images (they don't have timestamps))");
}

void readOverlayFrame(myMovie& overlay) {
    if (overlay.getNextFrame(0, 0, 0, defaultFillColor) == 0) return;
    if (overlay.resetToStart() < 0) debugLog("*********** overlayMovie.resetToStart() returned failure (<0)");
    if (overlay.getNextFrame(0, 0, 0, defaultFillColor) != 0)
        debugLog("!!! ***** possible failure on first read of reset overlay movie.");
}
