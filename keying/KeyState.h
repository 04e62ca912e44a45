// KeyState: the keying engine's single record: the per-frame copy of the key settings,
// the frame pointers and size, and the results of the frame analysis.
#pragma once

#include <cstdint>

struct KeyState {
    double keyColorR = 0, keyColorG = 0, keyColorB = 0;  // global key colour, key space
    int32_t keyColorLevel = 0;
    int32_t screenClearLevel = 0;
    int32_t darkThreshold = 0;
    int32_t keyTolerance = 0;
    int32_t alphaBias = 0;
    int32_t spillLevel = 0;
    int32_t cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
    int32_t fgColorShift = 0, bgColorShift = 0;
    int32_t fgBrightness = 0, fgContrast = 0;
    int32_t bgBrightness = 0, bgContrast = 0;
    uint8_t blueScreen = 0, colorOnly = 0, showMatte = 0, fineAlpha = 0;
    const uint8_t* bgPixels = nullptr;
    const uint8_t* fgPixels = nullptr;
    uint8_t* outPixels = nullptr;
    int32_t bytesPerPixel = 4;
    int32_t height = 0, width = 0;
    double keyGridR[400] = {}, keyGridG[400] = {}, keyGridB[400] = {};
    int32_t keyGridCount[400] = {};
};

// The library's one key state: zero at load, analysis results carried from frame to
// frame and from job to job.
KeyState& keyState();
