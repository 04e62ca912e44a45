// The key dispatch of a job's advanced path: the settings copied into the key state once
// per frame, the analysis on frames 1, 1 + k, 1 + 2k, ..., then the advanced keyer.
#include "keying/keyFrame.h"

#include "input/myMovie.h"

namespace {

void copySettings(KeyState& s, const KeySettings& k) {
    s.keyColorLevel = k.keyColorLevel;
    s.screenClearLevel = k.screenClearLevel;
    s.darkThreshold = k.darkThreshold;
    s.keyTolerance = k.keyTolerance;
    s.alphaBias = k.alphaBias;
    s.spillLevel = k.spillLevel;
    s.cropTop = k.cropTop;
    s.cropBottom = k.cropBottom;
    s.cropLeft = k.cropLeft;
    s.cropRight = k.cropRight;
    s.fgColorShift = k.fgColorShift;
    s.bgColorShift = k.bgColorShift;
    s.fgBrightness = k.fgBrightness;
    s.fgContrast = k.fgContrast;
    s.bgBrightness = k.bgBrightness;
    s.bgContrast = k.bgContrast;
    s.blueScreen = k.blueScreen;
    s.colorOnly = k.colorOnly;
    s.showMatte = k.showMatte;
    s.fineAlpha = k.fineAlpha;
}

}  // namespace

void keyFrame(uint8_t* fg, const uint8_t* bg, int width, int height, const KeySettings& settings,
              int64_t frameNumber) {
    // One copy per frame: the host may change its record while the frame is keyed.
    const KeySettings frameSettings = settings;
    KeyState& s = keyState();
    copySettings(s, frameSettings);
    s.bgPixels = bg;
    s.fgPixels = fg;
    s.outPixels = fg;
    s.bytesPerPixel = 4;
    s.width = width;
    s.height = height;
    // An interval below 1 is taken as 1 (every frame analysed).
    const int64_t interval = frameSettings.analysisInterval < 1 ? 1 : frameSettings.analysisInterval;
    const int64_t r = static_cast<int64_t>((static_cast<__int128>(frameNumber) - 1) % interval);
    if (r == 0) analyseFrame(s);
    advancedKey(s);
}

void keyFrame(myMovie& foreground, const KeySettings& settings, const myMovie& background,
              int64_t frameNumber) {
    keyFrame(foreground.rgbBuffer, background.rgbBuffer, foreground.workingW, foreground.workingH, settings,
             frameNumber);
}
