// The values the advanced keyer derives from the key state once per frame: corrections,
// colour shifts, crop margins in pixels and the copies of the settings it reads per pixel.
#pragma once

#include <cstdint>

#include "keying/KeyState.h"

struct KeyFrameConstants {
    int width = 0, height = 0;
    // Whole numbers, held as doubles so that no setting can overflow them.
    double fgOffset = 0.0, fgGain = 100.0;
    double fgShiftV = 0.0, fgShiftU = 0.0;
    double bgOffset = 0.0, bgGain = 100.0;
    double bgShiftV = 0.0, bgShiftU = 0.0;
    // Percent of the whole width or height (unlike the simple key's half).
    int64_t left = 0, right = 0, top = 0, bottom = 0;
    int keyColorLevel = 100;
    int screenClearLevel = 0;
    int darkThreshold = 0;
    int keyTolerance = 100;
    int alphaBias = 100;
    int spillLevel = 0;
    double keyColorG = 0.0;
    bool blueScreen = false, colorOnly = false, showMatte = false, fineAlpha = false;
    // The refinement of the fixed mattes, by fixed class - 1 and green dominance: valid
    // when it does not depend on the pixel (no shadow opacity from its key channel);
    // r, g, b are the refined colour corrected once more for compositing.
    struct FixedRefinement {
        bool valid;
        double a, ur, ug, ub;
        double r, g, b;
    } fixedRefined[2][2] = {};
    // Corrected and clamped value of every byte, foreground and background, and whether
    // every byte's is the byte itself, bit for bit (as with brightness and contrast 100).
    double fgCorrected[256] = {};
    double bgCorrected[256] = {};
    bool fgCorrectedIsByte = false, bgCorrectedIsByte = false;
};

KeyFrameConstants deriveKeyConstants(const KeyState& state);
