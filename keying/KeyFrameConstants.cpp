// Derivation of the advanced keyer's per-frame constants.
#include "keying/KeyFrameConstants.h"

#include <cstring>

#include "keying/keyMath.h"
#include "keying/refineStep.h"

KeyFrameConstants deriveKeyConstants(const KeyState& s) {
    KeyFrameConstants c;
    c.width = s.width;
    c.height = s.height;
    c.fgOffset = static_cast<double>(int64_t{s.fgBrightness} - 100);
    c.fgGain = static_cast<double>((int64_t{s.fgBrightness} - 100) / 4 + s.fgContrast);  // integer division
    c.fgShiftV = static_cast<double>(int64_t{s.fgColorShift} - 100) / 3.0;
    c.fgShiftU = c.fgShiftV * (-0.5);
    c.bgOffset = static_cast<double>(int64_t{s.bgBrightness} - 100);
    c.bgGain = static_cast<double>((int64_t{s.bgBrightness} - 100) / 4 + s.bgContrast);
    c.bgShiftV = static_cast<double>(int64_t{s.bgColorShift} - 100) / 3.0;
    c.bgShiftU = c.bgShiftV * (-0.5);
    c.left = (static_cast<int64_t>(s.cropLeft) * s.width) / 100;
    c.right = (static_cast<int64_t>(s.cropRight) * s.width) / 100;
    c.top = (static_cast<int64_t>(s.cropTop) * s.height) / 100;
    c.bottom = (static_cast<int64_t>(s.cropBottom) * s.height) / 100;
    c.keyColorLevel = s.keyColorLevel;
    c.screenClearLevel = s.screenClearLevel;
    c.darkThreshold = s.darkThreshold;
    c.keyTolerance = s.keyTolerance;
    c.alphaBias = s.alphaBias;
    c.spillLevel = s.spillLevel;
    c.keyColorG = s.keyColorG;
    c.blueScreen = s.blueScreen != 0;
    c.colorOnly = s.colorOnly != 0;
    c.showMatte = s.showMatte != 0;
    c.fineAlpha = s.fineAlpha != 0;
    c.fgCorrectedIsByte = c.bgCorrectedIsByte = true;
    for (int v = 0; v < 256; ++v) {
        c.fgCorrected[v] = clamp255(correctValue(v, c.fgOffset, c.fgGain));
        c.bgCorrected[v] = clamp255(correctValue(v, c.bgOffset, c.bgGain));
        const double byte = v;
        c.fgCorrectedIsByte = c.fgCorrectedIsByte && std::memcmp(&c.fgCorrected[v], &byte, sizeof byte) == 0;
        c.bgCorrectedIsByte = c.bgCorrectedIsByte && std::memcmp(&c.bgCorrected[v], &byte, sizeof byte) == 0;
    }
    // The colours the matte step gives a crop or key pixel and a plain screen pixel.
    const double fixedColour[2][3] = {{255.0, 0.0, 0.0}, {100.0, 255.0, 0.0}};
    for (int kind = 0; kind < 2; ++kind) {
        for (int dominant = 0; dominant < 2; ++dominant) {
            RingPixel px{0.0, fixedColour[kind][0], fixedColour[kind][1], fixedColour[kind][2], 0, 0, 0,
                         0,   dominant != 0};
            KeyFrameConstants::FixedRefinement& f = c.fixedRefined[kind][dominant];
            f.valid = !refineSteps(px, c);
            f.a = px.a;
            f.ur = px.ur;
            f.ug = px.ug;
            f.ub = px.ub;
            f.r = clamp255(correctValue(px.ur, c.fgOffset, c.fgGain));
            f.g = clamp255(correctValue(px.ug, c.fgOffset, c.fgGain));
            f.b = clamp255(correctValue(px.ub, c.fgOffset, c.fgGain));
        }
    }
    return c;
}
